// The control commands of vqhost, which drive a running host from another process through
// the services interface:
//   vqhost ctl PFX1: start|stop|refresh|status|CODE   one control code; prints one number:
//                                 the 32-bit status value for "status", else the call's result
//   vqhost list                   the loaded services, one line each
//   vqhost load NAME              ActivateService
//   vqhost unload PFX1:           GetServiceHandle and DeregisterService
// Each returns the program's exit status: 0 on success, 1 when the call failed (the error is
// written to standard error), 2 for a bad command line.
#pragma once

int RunControl(int argc, char** argv);
int RunList();
int RunLoad(const char* name);
int RunUnload(const char* device);
