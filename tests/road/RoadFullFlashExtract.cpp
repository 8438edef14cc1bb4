// vqroad_fullextract: stands in for "\Windows\VQExtract.exe" on a board whose flash fills up.
// It runs the built VQExtract with its arguments, giving it the platform's fault plan (the
// VQ_FAULTS form, e.g. "write@1+=ENOSPC") from the device file "\VQBoard\extract.faults" when
// that file exists, so that a test fills and frees the flash for the extractor alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* root = getenv("VQ_ROOT");
  if (root != nullptr && root[0] != '\0' && argc >= 1) {
    std::string faults = std::string(root) + "/VQBoard/extract.faults";
    FILE* file = fopen(faults.c_str(), "r");
    if (file != nullptr) {
      char plan[256] = {};
      if (fgets(plan, sizeof plan, file) != nullptr) {
        plan[strcspn(plan, "\r\n")] = '\0';
        setenv("VQ_FAULTS", plan, 1);
      }
      fclose(file);
    }
  }
  argv[0] = const_cast<char*>(VQ_EXTRACT);
  execv(VQ_EXTRACT, argv);
  perror("vqroad_fullextract: " VQ_EXTRACT);
  return 127;
}
