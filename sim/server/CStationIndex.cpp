/*
 * Turns a station's record maps into lists of identifiers and keeps them between calls, so that an
 * ordinal becomes a plain vector subscript. A getter rebuilds its list when the valid flag is down
 * or the record count has moved, then returns a reference into this object. An edit that keeps the
 * count is noticed only through Changed.
 */
#include "CStationIndex.h"

#include <algorithm>
#include <utility>

namespace {

int64_t Field(const Record& r, int index) { return index < 0 ? 0 : r[static_cast<size_t>(index)].integer; }

}  // namespace

const std::vector<int32_t>& CStationIndex::Ids(int kind, const Records& records) {
  ByKind& k = kinds_[kind];
  if (!k.valid || k.count != records.size()) {
    k.ids.clear();
    k.ids.reserve(records.size());
    for (const auto& entry : records) k.ids.push_back(entry.first);
    k.count = records.size();
    k.valid = true;
  }
  return k.ids;
}

const std::vector<int32_t>& CStationIndex::HosesOf(int32_t pump, const Records& hoses) {
  if (!hosesValid_ || hoseCount_ != hoses.size()) {
    static const int kPumpId = FindField(kHose, "PumpID");
    static const int kNumber = FindField(kHose, "Number");
    std::unordered_map<int32_t, std::vector<std::pair<int64_t, int32_t>>> byPump;
    for (const auto& [id, r] : hoses) {
      int64_t owner = Field(r, kPumpId);
      // A PumpID beyond 32 bits names no pump that a request can ask for.
      if (owner < INT32_MIN || owner > INT32_MAX) continue;
      byPump[static_cast<int32_t>(owner)].push_back({Field(r, kNumber), id});
    }
    hoses_.clear();
    for (auto& [owner, list] : byPump) {
      // Pairs sort by Number, then identifier: hoses 7 (Number 2), 9 (Number 1) and 4 (Number 2)
      // come out as 9, 4, 7.
      std::sort(list.begin(), list.end());
      std::vector<int32_t>& ids = hoses_[owner];
      for (const auto& h : list) ids.push_back(h.second);
    }
    hoseCount_ = hoses.size();
    hosesValid_ = true;
  }
  auto it = hoses_.find(pump);
  return it == hoses_.end() ? none_ : it->second;
}

const std::vector<int32_t>& CStationIndex::Products(int64_t group, int64_t enabled, const Records& products) {
  // One selection is kept. Another filter refills the same vector, so a reference returned earlier
  // then shows the new selection.
  if (!productsValid_ || productCount_ != products.size() || group != group_ || enabled != enabled_) {
    static const int kGroup = FindField(kProduct, "ProductGroup");
    static const int kEnabled = FindField(kProduct, "Enabled");
    selected_.clear();
    for (const auto& [id, r] : products) {
      if (group != -1 && Field(r, kGroup) != group) continue;
      if (enabled != -1 && Field(r, kEnabled) != enabled) continue;
      selected_.push_back(id);
    }
    productCount_ = products.size();
    group_ = group;
    enabled_ = enabled;
    productsValid_ = true;
  }
  return selected_;
}

// Lowers flags and frees nothing; the next getter that needs a list rebuilds it.
void CStationIndex::Changed(int kind) {
  if (kind < 0 || kind >= kKindCount) return;
  kinds_[kind].valid = false;
  if (kind == kHose) hosesValid_ = false;
  if (kind == kProduct) productsValid_ = false;
}
