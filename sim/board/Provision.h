// What the board keeps in its device root, put there by vqboard when missing (what is there
// already stays as it is):
//   \Windows\VQExtract.exe               symlink to the built VQExtract
//   \NDFlash\VQForecourt\VQZip.exe       symlink to the built VQZip
//   \VQBoard\services.ini                the service registry (VQServer, VQ2Serial, VQLog)
//   \VQBoard\station.station             the board's station (the server stand-in's sample)
//   \VQBoard\usb.ini                     one controller on "VQF1:"
//   \VQBoard\network.ini                 the network settings' defaults
//   \NDFlash\LOG                         the alarm log's folder (empty)
#pragma once

#include <string>
#include <vector>

// Provisions the root; one line per thing made ("made \VQBoard\usb.ini") or that could not be
// made ("cannot make ...") goes into report. binDir is where the built programs are.
void ProvisionRoot(const std::string& binDir, std::vector<std::string>& report);

// The registry vqboard writes when there is none.
extern const char kDefaultRegistry[];
// The sample station (embedded at build time).
extern const char kSampleStation[];
