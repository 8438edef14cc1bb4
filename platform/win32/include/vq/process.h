// Win32 declares these in <windows.h>.
#pragma once

#include "vq/types.h"
