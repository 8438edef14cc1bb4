// Reading the device log's archives in the tests, with libzip, independently of VQZip.
#pragma once

#include <string>
#include <vector>

#include <zip.h>

namespace logtest {

struct ZipEntry {
  std::string name;
  std::string content;
};

// Every entry of the archive at hostPath; ok is false when it cannot be read as a zip archive
// (a damaged entry counts as unreadable: libzip checks each entry's CRC at its end).
inline std::vector<ZipEntry> ReadZip(const std::string& hostPath, bool* ok) {
  std::vector<ZipEntry> entries;
  *ok = false;
  int error = 0;
  zip_t* archive = zip_open(hostPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return entries;
  bool good = true;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && good; ++i) {
    zip_stat_t stat;
    zip_file_t* file = nullptr;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        (file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) == nullptr) {
      good = false;
      break;
    }
    ZipEntry entry;
    entry.name = stat.name;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) entry.content.append(buffer, static_cast<size_t>(n));
    if (n < 0) good = false;
    if (zip_fclose(file) != 0) good = false;
    entries.push_back(entry);
  }
  zip_discard(archive);
  *ok = good;
  return entries;
}

}  // namespace logtest
