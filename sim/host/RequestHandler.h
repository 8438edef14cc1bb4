// Decodes one request of the services channel (platform/src/host/ServiceWire.h), runs it on
// the host and writes the answer. Apart from the socket, so that it can be fed any bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/ServiceWire.h"

class CServiceHost;

// False for a request that is not well-formed (it gets no answer).
bool HandleRequest(CServiceHost& host, const uint8_t* request, size_t size, vq::services::CWireWriter& answer);
