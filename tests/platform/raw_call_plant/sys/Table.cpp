// The raw-call check's planted table: a raw call here is allowed (the table makes them).
#include <fcntl.h>

int PlantedTableOpen(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
