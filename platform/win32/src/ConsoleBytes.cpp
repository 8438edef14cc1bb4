// The standard streams of a Windows program carry bytes, as on the board and on Linux: what
// a tool prints is the same byte for byte, "\n" is not widened to "\r\n".
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct CConsoleBytes {
  CConsoleBytes() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
};

const CConsoleBytes g_consoleBytes;

}  // namespace
