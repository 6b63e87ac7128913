// The Test Result text of an Output Result word. Both functions read the key
// in bits 23-30 (the sense code or error event without its recovered-error
// mark), the category in bits 60-62 and a few flag bits; families 2 to 4 use
// the cause and category tables, families 0 and 1 the error-event table.
#pragma once

#include <string>

#include "common/analysis/qordex_diagtest_fa_result.h"

namespace QordexHandlers {

// Cause with detail ("Write Fault - Offtrack during write"). Leaves text as
// it was when no rule applies. Always 0.
qor_status_t faResultCauseText(FaOutputResult word, std::string& text, unsigned family);
// The category alone ("Write Fault", "CND-GList Over"). Always sets text;
// always 0.
qor_status_t faResultCategoryText(FaOutputResult word, std::string& text, unsigned family);

}  // namespace QordexHandlers
