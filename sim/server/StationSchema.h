// The record kinds that the server stand-in holds and their fields, in the order of the
// library's property calls. One table serves the wire calls, the state file and the defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "WireFormat.h"

enum Kind : int {
  kPort,
  kZigBee,
  kGrade,
  kTank,
  kPump,
  kHose,
  kSensor,
  kProduct,
  kAttendant,
  kCardClient,
  kKindCount
};

struct FieldDef {
  const char* name;  // key in the state file
  char type;         // 'i', 'h', 'q', 'd' or 's' (WireFormat.h)
  bool hex;          // written in hexadecimal (masks, 64-bit keys)
};

struct KindDef {
  const char* word;  // the record's word in the state file: "[port 5]"
  const FieldDef* fields;
  size_t count;
};

// A record: one value per field of its kind, in table order.
using Record = std::vector<WireValue>;

const KindDef& KindInfo(int kind);
// The kind of a state-file word (letter case ignored), or -1.
int FindKind(const char* word);
// The index of a field of kind (letter case ignored), or -1.
int FindField(int kind, const char* name);
// A record with every field at its default: 0, 0.0, or an empty text.
Record NewRecord(int kind);
// True when a and b are the same ASCII word, ignoring letter case.
bool SameWord(const char* a, const char* b);
