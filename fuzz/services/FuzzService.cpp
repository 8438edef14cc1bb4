// A service library for the services fuzz target. Its behaviour is small and fixed, so that the
// target can tell for every control code what the answer must be (fuzz_services.cpp models it):
//
//   FZA_Init(c)      context c + 0x1000, and the instance counts as started; 0 when c is 0xDEAD
//   FZA_Deinit       the instance counts as stopped; TRUE
//   FZR_Init         always 0 (a refused start); FZR_Deinit and FZR_IOControl as FZA's
//   (no FZM_IOControl: a library whose entry points are incomplete)
//
// Control codes (the state is kept per context, in a slot chosen by its low four bits):
//   IOCTL_SERVICE_START / STOP   started = 1 / 0; TRUE
//   IOCTL_SERVICE_STATUS         started as 32 bits into out and 4 through returned; out null or
//                                under 4 bytes: last error ERROR_INVALID_USER_BUFFER, FALSE
//   kEcho     0x00F00000         out = in reversed, up to outSize; returned = bytes written
//   kBump     0x00F00004         last error = the caller's last error + 1; FALSE
//   kContext  0x00F00008         the context, 8 bytes little-endian into out, returned = 8;
//                                out null or under 8 bytes: ERROR_INSUFFICIENT_BUFFER, FALSE
//   kSum      0x00F0000C         the sum of the in bytes (in null: 0xFFFFFFFF) as 32 bits into
//                                the first 4 bytes of out when it has 4; returned = inSize; TRUE
//   anything else                last error ERROR_INVALID_PARAMETER, FALSE
#include <cstring>

#include <windows.h>

namespace {

int g_started[16];

int& Started(DWORD_PTR context) { return g_started[context & 0xF]; }

void Put32(BYTE* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(v >> (8 * i));
}

BOOL Control(DWORD_PTR context, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* returned) {
  switch (code) {
    case IOCTL_SERVICE_START:
      Started(context) = 1;
      return TRUE;
    case IOCTL_SERVICE_STOP:
      Started(context) = 0;
      return TRUE;
    case IOCTL_SERVICE_STATUS:
      if (out == nullptr || outSize < 4) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
      }
      Put32(out, static_cast<DWORD>(Started(context)));
      if (returned != nullptr) *returned = 4;
      return TRUE;
    case 0x00F00000: {
      DWORD n = 0;
      for (; in != nullptr && out != nullptr && n < inSize && n < outSize; ++n) out[n] = in[inSize - 1 - n];
      if (returned != nullptr) *returned = n;
      return TRUE;
    }
    case 0x00F00004:
      SetLastError(GetLastError() + 1);
      return FALSE;
    case 0x00F00008:
      if (out == nullptr || outSize < 8) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      for (int i = 0; i < 8; ++i) out[i] = static_cast<BYTE>(static_cast<uint64_t>(context) >> (8 * i));
      if (returned != nullptr) *returned = 8;
      return TRUE;
    case 0x00F0000C: {
      DWORD sum = 0;
      if (in == nullptr) {
        sum = 0xFFFFFFFFu;
      } else {
        for (DWORD i = 0; i < inSize; ++i) sum += in[i];
      }
      if (out != nullptr && outSize >= 4) Put32(out, sum);
      if (returned != nullptr) *returned = inSize;
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

}  // namespace

#define VQ_FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

VQ_FUZZ_EXPORT DWORD_PTR FZA_Init(DWORD_PTR hostContext) {
  if (hostContext == 0xDEAD) return 0;
  DWORD_PTR context = hostContext + 0x1000;
  Started(context) = 1;
  return context;
}

VQ_FUZZ_EXPORT BOOL FZA_Deinit(DWORD_PTR context) {
  Started(context) = 0;
  return TRUE;
}

VQ_FUZZ_EXPORT BOOL FZA_IOControl(DWORD_PTR context, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                                  DWORD* returned) {
  return Control(context, code, in, inSize, out, outSize, returned);
}

VQ_FUZZ_EXPORT DWORD_PTR FZR_Init(DWORD_PTR) { return 0; }

VQ_FUZZ_EXPORT BOOL FZR_Deinit(DWORD_PTR) { return TRUE; }

VQ_FUZZ_EXPORT BOOL FZR_IOControl(DWORD_PTR context, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                                  DWORD* returned) {
  return Control(context, code, in, inSize, out, outSize, returned);
}

VQ_FUZZ_EXPORT DWORD_PTR FZM_Init(DWORD_PTR hostContext) { return hostContext + 1; }

VQ_FUZZ_EXPORT BOOL FZM_Deinit(DWORD_PTR) { return TRUE; }
