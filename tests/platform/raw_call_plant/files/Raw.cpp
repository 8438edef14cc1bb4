// The raw-call check's planted fault: a platform file that reads a file around the table.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

long PlantedRawRead(const char* path, char* buffer, unsigned long size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long got = read(fd, buffer, size);
  close(fd);
  return got;
}

int PlantedRawScan(FILE* file, long* value) { return fscanf(file, "%ld", value); }
