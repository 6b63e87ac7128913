// The source of a copied ATA sector buffer (IDENTIFY, SMART, security data).
#pragma once

#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// source, when it holds at least length bytes or is empty (the copy itself
// refuses an empty source with code 6); throws code 7 for a shorter one.
const QorBuffer& qorAtaSectorSource(const QorBuffer& source, unsigned length);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
