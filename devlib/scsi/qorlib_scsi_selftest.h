// What a SAS drive says about its self-tests: the progress of the running
// test in REQUEST SENSE data, and the history in the Self-Test Results log
// page (10h), whose parameters become the device interface's result
// records.
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// One parameter of the Self-Test Results page, from its parameter code.
inline constexpr QorFieldSpec kQorScsiSelfTestParam[] = {
    {"Parameter Code", 0, 2, kQorBigEndian},
    {"Parameter Length", 3, 1},
    {"Self-Test Code", 4, 1, qorBits(5, 7)},
    {"Self-Test Results", 4, 1, qorBits(0, 3)},
    {"Self-Test Number", 5, 1},
    {"Accumulated Power On Hours", 6, 2, kQorBigEndian},
    {"Address of First Failure", 8, 8, kQorBigEndian},
    {"Sense Key", 16, 1, qorBits(0, 3)},
    {"Additional Sense Code", 17, 1},
    {"Additional Sense Code Qualifier", 18, 1},
};
inline constexpr unsigned kQorScsiSelfTestParamLength = 20;
static_assert(qorLayoutValid(kQorScsiSelfTestParam) && qorLayoutSize(kQorScsiSelfTestParam) == 19);

inline constexpr uint8_t kQorScsiSelfTestResultsPage = 0x10;
// The page holds at most this many results, codes 1 to 20, newest first.
inline constexpr unsigned kQorScsiSelfTestResultsMax = 20;

// Percent remaining and state of the running self-test from REQUEST SENSE
// data taken in descriptor format. A self-test in progress (04h/09h) is
// active, with the remaining percent of its progress indication when the
// drive gives one; any other NO SENSE or NOT READY sense means none runs
// (both 0). Code 122 for sense that is not descriptor format or has
// another sense key. Outputs are written only on success.
qor_status_t qorlib_scsi_self_test_progress(QorBuffer& sense, uint8_t& percentRemaining, _QorSelfTestStatus& status);

// The result records of a Self-Test Results page, newest first: parameters
// from byte 4 while their codes are 1-20, at most 20. A parameter left
// unused (no test was ever recorded in it: every byte after its header
// zero) ends the list too. Code 6 for a parameter that does not fit in the
// page's data or is shorter than a result; the records before it are kept.
qor_status_t qorlib_scsi_parse_self_test_results(const QorBuffer& page, std::vector<_QorSelfTestResult>& out);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
