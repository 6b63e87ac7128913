// The SAS front-end (FE) log: saved images of the drive's front-end data
// area (one file for some families, a pair for others), decoded offline into
// the part "FE log file", judged pass or fail and turned into a text report.
// These four functions are what the decode-log command object calls, in
// this order, stopping at the first non-zero status. None of them throws.
#pragma once

#include <string>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The verdict and report of one FE log: the title ("FE Log Result") and the
// text, which begins with "Pass" or "Fail". Owned by the caller.
struct _QorFeLogResult {
  std::string title;
  std::string text;
};

// Checks the image headers of the family given by model (8, 9: both images;
// 14, 15: the first; 16: none) and appends one "FE Header" part per image
// read to headers. Code 3 on a header mismatch, 6 for an empty image, 7 for
// an image shorter than its header.
qor_status_t qorlib_scsi_fe_read_header(QorLogBuffer& firstImage, unsigned model,
                                        QorDevGenData<_QorInternalLogDataTuple>* headers,
                                        QorLogBuffer& secondImage);

// Decodes the images of the family into one part "FE log file" appended to
// decoded; on failure nothing is appended. Code 83 for a model code outside
// 8, 9, 14, 15, 16; 7 for an image shorter than its layout.
qor_status_t qorlib_scsi_fe_decode_log(QorLogBuffer& firstImage, int model,
                                       QorDevGenData<_QorInternalLogDataTuple>* decoded,
                                       QorLogBuffer& secondImage);

// Sets result's title and replaces its text with the verdict. Always 0.
qor_status_t qorlib_scsi_fe_judge(const QorDevGenData<_QorInternalLogDataTuple>& decoded,
                                  _QorFeLogResult& result);

// Appends the analysis report for the file fileName to result's text, also
// when it answers a non-zero status (the clock's, or that of the item walk).
qor_status_t qorlib_scsi_fe_write_report(const QorDevGenData<_QorInternalLogDataTuple>& decoded,
                                         _QorFeLogResult& result, const char* fileName);

}  // namespace DezozuDevlib

QORDEX_API_END
