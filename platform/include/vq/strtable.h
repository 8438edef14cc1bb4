// The platform's own string tables: what LoadStringW (vq/resources.h) serves for a module.
#pragma once

#include <cstddef>

#include "vq/types.h"

struct VQStringResource {
  UINT id;
  const WCHAR* text;  // 0-terminated
};

// Registers (or replaces) the table of a module. The table must outlive its use.
VQAPI void VQRegisterStringTable(HINSTANCE module, const VQStringResource* table, size_t count);
