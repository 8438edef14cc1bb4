// The platform interface that the forecourt software is written against: the subset of the
// Win32 / Windows CE calls it uses, implemented on POSIX by libVQPlatform.so. Code above the
// platform layer includes this header and the C/C++ standard library only, and the platform's
// own extensions (device paths and streams, file identity, the fault guard, ...) by name from
// vq/: this header holds Win32 names alone, so the same code builds against the real one.
#pragma once

#include "vq/types.h"
#include "vq/errors.h"
#include "vq/oleauto.h"
#include "vq/resources.h"
#include "vq/clock.h"
#include "vq/datefmt.h"
#include "vq/numfmt.h"
#include "vq/files.h"
#include "vq/threads.h"
#include "vq/process.h"
#include "vq/sync.h"
#include "vq/devices.h"
#include "vq/services.h"
