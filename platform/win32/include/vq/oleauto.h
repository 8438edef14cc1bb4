// OLE Automation strings on Windows: the system's own (oleaut32).
#pragma once

#include "vq/types.h"
