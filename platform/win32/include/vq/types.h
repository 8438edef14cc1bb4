// Base types of the platform interface on Windows: the real Win32 ones. The platform's own
// extension headers (vq/devpath.h, vq/fileid.h, ...) are shared with the board build and take
// their types from here.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <cstddef>
#include <cstdint>

#include <windows.h>

// The extensions are linked statically into each program (platform/win32/src).
#define VQAPI extern "C"
