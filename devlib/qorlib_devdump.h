// Building the sections of a device dump. Each section is read on its own:
// what goes wrong while one is built is recorded in that section's status,
// and the collection goes on with the next.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_guard.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Appends one section {type, status, code, qualifier, buffer}. fill makes
// the section's buffer in the unique_ptr it is given and returns the
// status of the read; a status word it throws is the status, running out
// of memory or any other exception the word failure builds. A section
// whose status is not 0 keeps its buffer only with keepOnFailure. The list
// owns the buffer once the section is in it.
template <class Fill, class Failure>
void qorlib_dump_append(std::vector<_QorDevDumpData>& sections, _QorDevDumpDataType type, uint8_t code,
                        uint32_t qualifier, Fill&& fill, Failure&& failure, bool keepOnFailure = false) {
  std::unique_ptr<QorBuffer> buffer;
  qor_status_t status = qorlib_guarded([&] { return fill(buffer); }, failure);
  if (status != 0 && !keepOnFailure) buffer.reset();
  _QorDevDumpData section;
  section.type = type;
  section.status = status;
  section.code = code;
  section.qualifier = qualifier;
  section.data = buffer.get();
  sections.push_back(section);
  buffer.release();
}

}  // namespace DezozuDevlib

QORDEX_API_END
