// Read-only mapping of a whole input file.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// A mapped file. A value-initialised record (osl_file_mapping m{}) is empty.
struct osl_file_mapping {
  const void* view;  // read-only view of the whole file; null when not in use
  uint64_t size;     // bytes in the view
};

// Maps the file: status 16 when it cannot be opened, 99 when it cannot be
// mapped (an empty file cannot). On failure the record is left empty.
qor_status_t osl_file_map_open(const char* path, osl_file_mapping* mapping);
// Unmaps and empties the record; safe on an empty record.
void osl_file_map_close(osl_file_mapping* mapping);

QORDEX_API_END
