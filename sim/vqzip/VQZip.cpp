// VQZip: the board's compression tool, as the device log runs it after every rotation:
//
//   VQZip [-Q] [-C] <archive> <file>
//
//   -Q  quiet: no message on standard output or standard error
//   -C  create: the archive is made anew (an existing one is replaced); without it the file is
//       added to the archive, replacing an entry of the same name, and the archive is created
//       when it does not exist
//
// Paths are device paths ("\VQLogL01.zip", under the device root VQ_ROOT) or native paths.
// The archive holds one entry per file, named after the file as it is named on disk, deflated.
// libzip writes the archive to a temporary file beside it and renames it at the end, so a
// reader never sees half an archive. Exit code 0 on success, 1 for a bad command line, 2 when
// the file cannot be read, 3 when the archive cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <zip.h>

#include <windows.h>
#include "vq/devpath.h"

namespace {

bool quiet = false;

void Complain(const char* what, const char* detail) {
  if (!quiet) std::fprintf(stderr, "VQZip: %s: %s\n", what, detail);
}

// The entry name: the last component of the path, as the file is named on disk.
const char* EntryName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

const char kUsage[] =
    "usage: VQZip [-Q] [-C] <archive> <file>\n"
    "Adds the file to the zip archive (-C: makes the archive anew; -Q: no messages). Paths\n"
    "with a leading backslash are device paths, under the device root (VQ_ROOT).\n"
    "Exit code 0: done, 1: a bad command line, 2: the file cannot be read, 3: the archive\n"
    "cannot be written.\n";

void Usage() {
  if (!quiet) std::fputs(kUsage, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  bool create = false;
  const char* names[2] = {nullptr, nullptr};
  int nameCount = 0;
  bool badOption = false;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if ((arg[0] == '-' || arg[0] == '/') && arg[1] != '\0' && arg[2] == '\0') {
      switch (arg[1]) {
        case 'Q': case 'q': quiet = true; continue;
        case 'C': case 'c': create = true; continue;
        default: badOption = true; continue;
      }
    }
    if (nameCount < 2) {
      names[nameCount] = arg;
    }
    ++nameCount;
  }
  if (badOption || nameCount != 2 || names[0][0] == '\0' || names[1][0] == '\0') {
    Usage();
    return 1;
  }

  char archivePath[4096];
  char filePath[4096];
  if (VQMapPath(names[0], archivePath, sizeof archivePath) < 0) {
    Complain(names[0], "path too long");
    return 1;
  }
  if (VQMapPath(names[1], filePath, sizeof filePath) < 0) {
    Complain(names[1], "path too long");
    return 1;
  }
  const char* entry = EntryName(filePath);
  if (entry[0] == '\0') {
    Complain(names[1], "names no file");
    return 1;
  }

  FILE* input = std::fopen(filePath, "rb");
  if (input == nullptr) {
    Complain(names[1], std::strerror(errno));
    return 2;
  }

  int error = 0;
  zip_t* archive = zip_open(archivePath, create ? (ZIP_CREATE | ZIP_TRUNCATE) : ZIP_CREATE, &error);
  if (archive == nullptr) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, error);
    Complain(names[0], zip_error_strerror(&zipError));
    zip_error_fini(&zipError);
    std::fclose(input);
    return 3;
  }

  // The source takes the stream over and closes it when the archive is written or discarded.
  zip_source_t* source = zip_source_filep(archive, input, 0, -1);
  if (source == nullptr) {
    Complain(names[1], zip_strerror(archive));
    std::fclose(input);
    zip_discard(archive);
    return 2;
  }
  zip_int64_t index = zip_file_add(archive, entry, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
  if (index < 0) {
    Complain(names[0], zip_strerror(archive));
    zip_source_free(source);
    zip_discard(archive);
    return 3;
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);

  if (zip_close(archive) != 0) {
    Complain(names[0], zip_strerror(archive));
    zip_discard(archive);
    return 3;
  }
  if (!quiet) std::printf("VQZip: %s -> %s\n", names[1], names[0]);
  return 0;
}
