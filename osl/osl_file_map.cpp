// Read-only mapping of a whole input file.
#include "osl/osl_file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Maps a regular file read-only for its caller, who keeps the record unchanged from open to close,
// since the unmapping relies on both its fields.
#define QOR_STATUS_UNIT "osl_file"

qor_status_t osl_file_map_open(const char* path, osl_file_mapping* mapping) {
  if (mapping == nullptr) return QOR_OSL_STATUS(25);
  *mapping = osl_file_mapping{};
  int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return QOR_OSL_STATUS(16);
  struct stat info;
  void* view = MAP_FAILED;
  // A directory also opens read-only, and mmap rejects length 0; both leave view at MAP_FAILED and
  // end in status 99.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    view = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping holds the file; the descriptor is not needed any more.
  close(fd);
  if (view == MAP_FAILED) return QOR_OSL_STATUS(99);
  mapping->view = view;
  mapping->size = uint64_t(info.st_size);
  return 0;
}

void osl_file_map_close(osl_file_mapping* mapping) {
  if (mapping == nullptr) return;
  if (mapping->view != nullptr) munmap(const_cast<void*>(mapping->view), size_t(mapping->size));
  mapping->view = nullptr;
  mapping->size = 0;
}
