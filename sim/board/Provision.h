// What the board keeps in its device root, put there by vqboard when missing (what is there
// already stays as it is):
//   \Windows\VQExtract.exe               symlink to the built VQExtract
//   \NDFlash\VQForecourt\VQZip.exe       symlink to the built VQZip
//   \VQBoard\services.ini                the service registry (VQServer, VQ2Serial, VQLog)
//   \VQBoard\station.station             the board's station (the server stand-in's sample)
//   \VQBoard\usb.ini                     one controller on "VQF1:"
//   \VQBoard\network.ini                 the network settings' defaults
//   \NDFlash\LOG                         the alarm log's folder (empty)
// The two links serve programs run on the root outside the board. Inside the board a link
// never leads out of the root: those programs start from the board's program table below.
#pragma once

#include <string>
#include <vector>

// Provisions the root; one line per thing made ("made \VQBoard\usb.ini") or that could not be
// made ("cannot make ...") goes into report. binDir is where the built programs are.
void ProvisionRoot(const std::string& binDir, std::vector<std::string>& report);

// The board's program table (VQ_PROGRAMS, read by the platform's process start inside the
// board): the programs the board carries, each as "<device path>=<host file>\n":
//   \Windows\VQExtract.exe, \NDFlash\VQForecourt\VQZip.exe and \Windows\vqhost, from binDir.
// A program that is not built is left out ("cannot carry ..." in report); each carried one is
// reported as "program \Windows\vqhost = /.../vqhost".
std::string ProgramTable(const std::string& binDir, std::vector<std::string>& report);

// The environment of everything vqboard starts: its own, with VQ_BOARD=1 and VQ_PROGRAMS set
// to table (any such settings it was given are replaced).
std::vector<std::string> BoardEnvironment(const std::string& table);

// The registry vqboard writes when there is none.
extern const char kDefaultRegistry[];
// The sample station (embedded at build time).
extern const char kSampleStation[];
