// Compiler spellings that the code above the platform needs, one macro each, so that the same
// sources build with the board's compiler and with others.
#pragma once

// Checks the arguments of a printf-like function: fmtIndex is the parameter number
// of the format (a member function's this counts as 1), firstIndex that of the first argument to check
// (0 for a va_list).
#if defined(__MINGW32__)
#define VQ_PRINTF_FORMAT(fmtIndex, firstIndex) \
  __attribute__((format(gnu_printf, fmtIndex, firstIndex)))
#elif defined(__GNUC__)
#define VQ_PRINTF_FORMAT(fmtIndex, firstIndex) \
  __attribute__((format(printf, fmtIndex, firstIndex)))
#else
#define VQ_PRINTF_FORMAT(fmtIndex, firstIndex)
#endif

// Exports a function from the shared library being built, with C linkage.
#if defined(_WIN32)
#define VQ_EXPORT_C extern "C" __declspec(dllexport)
#elif defined(__GNUC__)
#define VQ_EXPORT_C extern "C" __attribute__((visibility("default")))
#else
#define VQ_EXPORT_C extern "C"
#endif
