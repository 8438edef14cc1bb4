// String resources: each module registers its table; LoadStringW serves it.
#include <mutex>
#include <vector>

#include "vq/errors.h"
#include "vq/resources.h"
#include "vq/strtable.h"

namespace {

// Holds the caller's table by pointer, without a copy, so the table must outlive its registration.
struct ModuleTable {
  HMODULE module;
  const VQStringResource* table;
  size_t count;
};

// The program's own module is the address of this object: unique in the process, never null.
char g_programModule;

// Created on first use, so a registration made during static initialisation elsewhere finds the
// lock ready. Tables works the same way.
std::mutex& TablesLock() {
  static std::mutex lock;
  return lock;
}

// Use only while holding TablesLock.
std::vector<ModuleTable>& Tables() {
  static std::vector<ModuleTable> tables;
  return tables;
}

HMODULE ProgramModule() { return &g_programModule; }

}  // namespace

// Only null yields a handle; every name fails with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return ProgramModule();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// Registering a module again replaces its table, so each module has one entry.
void VQRegisterStringTable(HINSTANCE module, const VQStringResource* table, size_t count) {
  if (module == nullptr) module = ProgramModule();
  std::lock_guard<std::mutex> guard(TablesLock());
  for (ModuleTable& entry : Tables()) {
    if (entry.module == module) {
      entry.table = table;
      entry.count = table != nullptr ? count : 0;
      return;
    }
  }
  Tables().push_back(ModuleTable{module, table, table != nullptr ? count : 0});
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int cchBuffer) {
  if (buffer == nullptr || cchBuffer <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Cleared before the search, so the failures below leave an empty string.
  buffer[0] = 0;
  if (module == nullptr) module = ProgramModule();
  const VQStringResource* table = nullptr;
  size_t count = 0;
  {
    // The lock covers only the lookup; the rows are read after it is released and must not change.
    std::lock_guard<std::mutex> guard(TablesLock());
    for (const ModuleTable& entry : Tables()) {
      if (entry.module == module) {
        table = entry.table;
        count = entry.count;
        break;
      }
    }
  }
  if (table == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    // A row without text is passed over, so a later row with the same id can still match.
    if (table[i].id != id || table[i].text == nullptr) continue;
    const WCHAR* text = table[i].text;
    int n = 0;
    // Longer text is cut: "Hello" with cchBuffer 4 gives "Hel" and returns 3.
    while (n < cchBuffer - 1 && text[n] != 0) {
      buffer[n] = text[n];
      ++n;
    }
    buffer[n] = 0;
    // An empty string is no resource on the platform either.
    if (n == 0) break;
    return n;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}
