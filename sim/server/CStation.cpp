/*
 * Looks up stored records and checks that the ones they refer to exist. CheckReferences judges one
 * record against the station's present contents, and Validate runs it over all stored records,
 * stopping at the first failure. With strict off, both accept everything.
 */
#include "CStation.h"

#include <cstdio>

#include "VQClient.h"

int64_t FieldInt(int kind, const Record& r, const char* name) {
  int i = FindField(kind, name);
  return i < 0 ? 0 : r[static_cast<size_t>(i)].integer;
}

const Record* CStation::Find(int kind, int32_t id) const {
  auto it = records[kind].find(id);
  return it == records[kind].end() ? nullptr : &it->second;
}

namespace {

// The integer of field index (from FindField) of a record.
int64_t At(const Record& r, int index) { return index < 0 ? 0 : r[static_cast<size_t>(index)].integer; }

}  // namespace

int32_t CStation::CheckReferences(int kind, int32_t id, const Record& r) const {
  if (!strict) return VQ_OK;
  // Field positions are looked up by name once, on the first strict check, and reused after that.
  static const int kTankGrade = FindField(kTank, "Grade");
  static const int kHosePump = FindField(kHose, "PumpID");
  static const int kHoseTank = FindField(kHose, "TankID");
  static const int kCardType = FindField(kCardClient, "CardType");
  static const int kParent = FindField(kCardClient, "ParentID");
  switch (kind) {
    case kTank: {
      int64_t grade = At(r, kTankGrade);
      // A grade of -1 means no reference and passes, as does a hose's tank of -1; a hose's pump
      // has no such exception.
      if (grade != -1 && Find(kGrade, static_cast<int32_t>(grade)) == nullptr) {
        return VQ_E_UNKNOWN_RECORD;
      }
      return VQ_OK;
    }
    case kHose: {
      int64_t pump = At(r, kHosePump);
      int64_t tank = At(r, kHoseTank);
      if (Find(kPump, static_cast<int32_t>(pump)) == nullptr) return VQ_E_UNKNOWN_RECORD;
      if (tank != -1 && Find(kTank, static_cast<int32_t>(tank)) == nullptr) {
        return VQ_E_UNKNOWN_RECORD;
      }
      return VQ_OK;
    }
    case kCardClient: {
      int64_t type = At(r, kCardType);
      int32_t parent = static_cast<int32_t>(At(r, kParent));
      if (type == 5) return Find(kAttendant, parent) ? VQ_OK : VQ_E_UNKNOWN_RECORD;
      if (type == 7 || type == 8) return Find(kProduct, parent) ? VQ_OK : VQ_E_UNKNOWN_RECORD;
      if (type != 4 && type != 6) return VQ_OK;
      // Walk up the chain of card-client parents; it must end without meeting id again.
      // Each step visits another client, so the walk is bounded by their number.
      size_t steps = records[kCardClient].size() + 1;
      // If client 3 names parent 2, 2 names 1 and 1 names 3, the walk goes 2, 1, 3 and fails on
      // meeting id. Comparing before the lookup means a stored older copy of id is not read, and a
      // client that is its own parent fails at once. A loop that leaves id out uses up steps
      // instead.
      int32_t next = parent;
      while (steps-- > 0) {
        if (next == id) return VQ_E_BAD_ARGUMENT;
        const Record* p = Find(kCardClient, next);
        // A missing direct parent is this record's error. A gap further up belongs to another
        // client, and Validate meets it when it checks that one.
        if (p == nullptr) return next == parent ? VQ_E_UNKNOWN_RECORD : VQ_OK;
        int64_t t = At(*p, kCardType);
        if (t != 4 && t != 6) return VQ_OK;
        next = static_cast<int32_t>(At(*p, kParent));
      }
      return VQ_E_BAD_ARGUMENT;  // a loop above this client
    }
    default:
      return VQ_OK;
  }
}

bool CStation::Validate(std::string& error) const {
  for (int k = 0; k < kKindCount; ++k) {
    for (const auto& [id, r] : records[k]) {
      int32_t c = CheckReferences(k, id, r);
      if (c != VQ_OK) {
        char text[128];
        std::snprintf(text, sizeof text, "[%s %d] %s", KindInfo(k).word, static_cast<int>(id),
                      c == VQ_E_BAD_ARGUMENT ? "is part of a loop of parents"
                                             : "names a record that does not exist");
        error = text;
        return false;
      }
    }
  }
  return true;
}
