// The two layouts of the Output Result word in field mode: which fields a
// cause code brings in and which criterion inputs feed each of them.
#pragma once

#include "common/analysis/qordex_diagtest_fa_criteria.h"
#include "common/analysis/qordex_diagtest_fa_result.h"

namespace QordexHandlers {

// Places the fields of criteria.causeCode into word (ORed onto its current
// value): the cause code alone in error-code mode. The full layout serves
// drive families 2 to 4, the reduced one families 0 and 1. Answer 0.
qor_status_t fa_fill_full_layout(const FaCriteria& criteria, FaOutputResult& word);
qor_status_t fa_fill_reduced_layout(const FaCriteria& criteria, FaOutputResult& word);

}  // namespace QordexHandlers
