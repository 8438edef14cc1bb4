// The server stand-in's state file: a readable text that holds a whole station.
//
//   # a comment line (also ";"); blank lines are ignored
//   [station]
//   ServerVersion = "VQServer 1.0 (stand-in)"
//
//   [port 5]                      one record: its kind word and identifier (1 and up)
//   Number = 5                    a field: "Key = value", keys as the property calls name them
//   Name = "COM5"                 a text in double quotes: \" \\ \n \r \t \uXXXX escapes,
//                                 other bytes as UTF-8
//   SerialNo = null               a null text
//   PanID = 0xFFFFFFFF00001234    integers in decimal or 0x hexadecimal
//   Channels = 0x00108800
//   Price1 = 1.23456              reals in decimal ("1e-3", "inf" and "nan" too)
//
// Kind words: port, zigbee, grade, tank, pump, hose, sensor, product, attendant, client. A
// field that a record leaves out holds 0, 0.0 or an empty text. An integer must fit its
// field's width (16-bit fields -32768..32767, or 0x0000..0xFFFF as a bit pattern). The
// reader refuses anything else with the line number: an unknown kind or key, a record or key
// given twice, a value that does not fit, text after a value.
#pragma once

#include <string>

#include "CStation.h"

// Parses text into station (replacing its records). On failure error says "line N: ..." and
// station is unchanged.
bool ParseStation(const std::string& text, CStation& station, std::string& error);
bool LoadStation(const char* path, CStation& station, std::string& error);

// The station as state-file text, records by kind then identifier.
std::string FormatStation(const CStation& station);
// Writes the file whole or not at all (a temporary file beside it, then renamed).
bool SaveStation(const char* path, const CStation& station, std::string& error);
