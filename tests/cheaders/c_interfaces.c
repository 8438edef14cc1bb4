/* A C program that calls through both interfaces: the client library's calls that need no
 * session, and the network settings library on a device root of its own. Exit code 0 when
 * every call gave what the headers promise; otherwise each failure is printed. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VQClient.h"
#include "VQSetTCPIP.h"

static int failures = 0;

static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* True when the BSTR holds the ASCII text, 0-terminated: a Get call may write into the
 * caller's longer string in place. */
static int Equals(BSTR value, const char* text) {
  size_t length = strlen(text);
  if (value == NULL || SysStringLen(value) < length) return 0;
  for (size_t i = 0; i < length; ++i) {
    if (value[i] != (OLECHAR)(unsigned char)text[i]) return 0;
  }
  return value[length] == 0;
}

static BSTR Make(const char* text) {
  OLECHAR wide[64];
  size_t length = strlen(text);
  if (length >= sizeof wide / sizeof wide[0]) return NULL;
  for (size_t i = 0; i < length; ++i) wide[i] = (OLECHAR)(unsigned char)text[i];
  return SysAllocStringLen(wide, (UINT)length);
}

static int RemoveEntry(const char* path, const struct stat* info, int type, struct FTW* walk) {
  (void)info;
  (void)type;
  (void)walk;
  return remove(path);
}

static void Client(void) {
  BSTR version = NULL;
  Check(DllVersion(&version) == VQ_OK && Equals(version, "VQClient 1.0"), "DllVersion");
  SysFreeString(version);

  BSTR text = NULL;
  Check(ResultString(VQ_E_NOT_LOGGED_ON, &text) == VQ_OK && Equals(text, "Not logged on"), "ResultString");
  SysFreeString(text);

  Check(ClientLogoff() == VQ_E_NOT_LOGGED_ON, "ClientLogoff without a session");
  int32_t count = -7;
  Check(GetPortsCount(&count) == VQ_E_NOT_LOGGED_ON && count == -7, "GetPortsCount without a session");
  Check(GetPortsCount(NULL) == VQ_E_BAD_ARGUMENT, "GetPortsCount without an output");
}

static void Network(void) {
  char root[] = "/tmp/vq-c-interfaces-XXXXXX";
  if (mkdtemp(root) == NULL) {
    Check(0, "mkdtemp");
    return;
  }
  char board[sizeof root + 16];
  snprintf(board, sizeof board, "%s/VQBoard", root);
  Check(mkdir(board, 0777) == 0, "mkdir VQBoard");
  Check(setenv("VQ_ROOT", root, 1) == 0, "setenv VQ_ROOT");

  BSTR name = Make("C-Board");
  Check(SetBoardName(name) > 0, "SetBoardName");
  SysFreeString(name);
  BSTR ip = Make("192.0.2.77"), mask = Make("255.255.255.0"), empty = Make(""), bad = Make("192.0.2");
  Check(SetIPConfig(ip, mask, empty, 0, empty) != 0, "SetIPConfig");
  Check(SetIPConfig(bad, mask, empty, 0, empty) == 0, "SetIPConfig refuses a short address");
  SysFreeString(ip);
  SysFreeString(mask);
  SysFreeString(empty);
  SysFreeString(bad);

  BSTR got[6];
  for (int i = 0; i < 6; ++i) got[i] = SysAllocStringLen(NULL, 260);
  int16_t dhcp = 9;
  Check(GetIPConfig(&got[0], &got[1], &got[2], &dhcp, &got[3], &got[4]) != 0, "GetIPConfig");
  Check(Equals(got[0], "192.0.2.77") && Equals(got[1], "255.255.255.0") && dhcp == 0,
        "GetIPConfig gives the values set");
  Check(GetBoardName(&got[5]) > 0 && Equals(got[5], "C-Board"), "GetBoardName gives the name set");
  for (int i = 0; i < 6; ++i) SysFreeString(got[i]);

  nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int main(void) {
  Client();
  Network();
  if (failures == 0) printf("C interfaces: every call as declared\n");
  return failures == 0 ? 0 : 1;
}
