// Indexes over a station's records for the calls that would otherwise walk them all: the
// identifier at an ordinal, the hoses of a pump in the order the library reaches them, and the
// products that a filter selects. Built on first use from the records and dropped, kind by
// kind, when the records change (CStation::Changed); a kind whose record count moved since
// it was indexed is rebuilt in any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "StationSchema.h"

class CStationIndex {
 public:
  using Records = std::map<int32_t, Record>;

  // The identifiers of records (all of one kind), in ascending order.
  const std::vector<int32_t>& Ids(int kind, const Records& records);
  // The hoses naming pump as their PumpID, by hose Number, then by identifier.
  const std::vector<int32_t>& HosesOf(int32_t pump, const Records& hoses);
  // The products of group (-1: any) with Enabled equal to enabled (-1: any), by identifier.
  const std::vector<int32_t>& Products(int64_t group, int64_t enabled, const Records& products);

  void Changed(int kind);

 private:
  struct ByKind {
    bool valid = false;
    size_t count = 0;
    std::vector<int32_t> ids;
  };
  ByKind kinds_[kKindCount];

  bool hosesValid_ = false;
  size_t hoseCount_ = 0;
  std::unordered_map<int32_t, std::vector<int32_t>> hoses_;
  std::vector<int32_t> none_;  // the hoses of a pump that has none

  bool productsValid_ = false;
  size_t productCount_ = 0;
  int64_t group_ = 0;
  int64_t enabled_ = 0;
  std::vector<int32_t> selected_;
};
