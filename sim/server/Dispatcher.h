// What the server stand-in does with one well-formed request: the station's answer to each
// call of WireCalls.h. Property reads and writes are bound by table to the fields of
// StationSchema.h; the few calls with rules of their own (prices, hoses of a pump, product
// filters, device details, the session calls) have handlers of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CStation.h"
#include "WireFormat.h"

// One connection's session.
struct ClientSession {
  bool loggedOn = false;
  int32_t clientId = 0;
  int32_t interfaceLevel = 0;
  int32_t clientType = 0;
};

// Serves request (its fields already checked against the call's request signature). On
// VQ_OK out holds the response fields; *wrote tells whether the station changed.
int32_t ServeCall(CStation& station, ClientSession& session, const WireMessage& request,
                  std::vector<WireValue>& out, bool* wrote);

// Checks that the binding table agrees with the call table and the schema (types and
// order); false with the first disagreement.
bool CheckBindings(std::string& error);
