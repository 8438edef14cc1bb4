// The whole station that the server stand-in holds: one ordered map of records per kind
// (ordinals run over the identifiers in ascending order) and the server's version text.
// With strict set, a record may only name records that exist: a tank its grade, a hose its
// pump and tank, a card client its parent (by card type), and no chain of card-client
// parents may lead back to where it started.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "CStationIndex.h"
#include "StationSchema.h"

class CStation {
 public:
  std::map<int32_t, Record> records[kKindCount];
  std::u16string serverVersion = u"VQServer 1.0 (stand-in)";
  bool strict = false;
  // Lookups by ordinal, hoses by pump and product filters (see CStationIndex.h). Code that
  // changes records other than through ServeCall calls Changed for their kind.
  CStationIndex index;

  void Changed(int kind) { index.Changed(kind); }

  const Record* Find(int kind, int32_t id) const;
  // Whether record r, stored as kind/id, names only existing records: VQ_OK,
  // VQ_E_UNKNOWN_RECORD for a missing one, VQ_E_BAD_ARGUMENT for a parent loop. Always VQ_OK
  // unless strict.
  int32_t CheckReferences(int kind, int32_t id, const Record& r) const;
  // CheckReferences over every record; on failure error names the first bad record.
  bool Validate(std::string& error) const;
};

// The integer of field name (letter case ignored) of a record of kind.
int64_t FieldInt(int kind, const Record& r, const char* name);
