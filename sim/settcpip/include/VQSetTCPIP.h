// The board's network settings library, libVQSetTCPIP.so: C linkage, linked by name. Texts are
// OLE Automation strings (BSTR, vq/oleauto.h). The Get functions fill the strings handed over
// by address (they may replace them with new strings; the caller frees whatever the variables
// hold afterwards); the Set functions apply the values to the device's network configuration.
// The header compiles as C (C11) as well as C++, so the library may be written in either.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#define VQSETTCPIP_API extern "C" __attribute__((visibility("default")))
#else
#include <stdint.h>
#define VQSETTCPIP_API __attribute__((visibility("default")))
#endif

#include "vq/oleauto.h"

// Non-zero on success.
VQSETTCPIP_API int32_t GetIPConfig(BSTR* ip, BSTR* subnetMask, BSTR* tftp, int16_t* dhcp, BSTR* dns,
                                   BSTR* sixth);
// Greater than 0 on success.
VQSETTCPIP_API int32_t GetBoardName(BSTR* boardName);
// Non-zero on success.
VQSETTCPIP_API int32_t SetIPConfig(BSTR ip, BSTR subnetMask, BSTR tftp, int32_t dhcp, BSTR dns);
// Greater than 0 on success.
VQSETTCPIP_API int32_t SetBoardName(BSTR boardName);
