// What the server stand-in does with one well-formed request: the station's answer to each
// call of WireCalls.h. Property reads and writes are bound by table to the fields of
// StationSchema.h; the few calls with rules of their own (prices, hoses of a pump, product
// filters, device details, the session calls) have handlers of their own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CStation.h"
#include "WireFormat.h"

// One connection's session.
struct ClientSession {
  bool loggedOn = false;
  int32_t clientId = 0;
  int32_t interfaceLevel = 0;
  int32_t clientType = 0;
  // The record a write to an existing record is built in before it replaces the stored one;
  // kept so that its memory serves the next write.
  Record spare;
};

// The fields of one answer, in order: values the station holds (borrowed: valid until the
// station changes) or values made for the answer. Holds at most kWireMaxFields fields, of
// which kMade made ones.
class CAnswerFields {
 public:
  static constexpr size_t kMade = 2;

  void Clear() {
    count_ = 0;
    made_ = 0;
  }
  void Add(const WireValue& value) {
    if (count_ < kWireMaxFields) fields_[count_++] = &value;
  }
  void Add(WireValue&& value) {
    if (made_ == kMade) return;
    madeValues_[made_] = std::move(value);
    Add(madeValues_[made_++]);
  }
  // A made 32-bit number (a count, an identifier): set in place, no value built and moved.
  void AddInt32(int32_t v) {
    if (made_ == kMade) return;
    WireValue& m = madeValues_[made_++];
    m.type = 'i';
    m.integer = v;
    m.isNull = false;
    Add(m);
  }
  size_t Count() const { return count_; }
  const WireValue* const* Fields() const { return fields_; }
  const WireValue& operator[](size_t i) const { return *fields_[i]; }

 private:
  const WireValue* fields_[kWireMaxFields];
  size_t count_ = 0;
  WireValue madeValues_[kMade];
  size_t made_ = 0;
};

// Serves request (its fields already checked against the call's request signature). On
// VQ_OK out holds the response fields; *wrote tells whether the station changed.
int32_t ServeCall(CStation& station, ClientSession& session, const WireView& request,
                  CAnswerFields& out, bool* wrote);

// Checks that the binding table agrees with the call table and the schema (types and
// order); false with the first disagreement.
bool CheckBindings(std::string& error);
