// Internal: the files that this process holds open through the platform (CreateFileW
// handles, platform streams), by device and inode, so that DeleteFileW refuses to delete an
// open file as the board does.
#pragma once

#include <sys/types.h>

namespace vq {

// One more open of the file (dev, ino); each NoteOpenFile is matched by one ForgetOpenFile.
void NoteOpenFile(dev_t dev, ino_t ino);
void ForgetOpenFile(dev_t dev, ino_t ino);
bool IsFileOpen(dev_t dev, ino_t ino);

}  // namespace vq
