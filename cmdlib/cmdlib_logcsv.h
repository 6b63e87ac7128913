// The CSV files of a decoded log: one file per part ("Event log file",
// "Workload log file", ...), named after the input file and the part's
// first word ("d1.bin-Event.csv"). The internal-log parser and the
// device-dump decoder both write them this way.
#pragma once

#include <map>
#include <string>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using QorLogFileMap = std::map<std::string, std::string>;

// Writes the parts of a log read from inputPath into folder (the current
// folder when empty) and records part name -> path in files (a name already
// there keeps its path). A file that cannot be opened removes the files of
// this call again and answers 16; a path that cannot be split answers the
// split's status.
qor_status_t cmdlib_write_log_csv(const std::string& inputPath, const std::string& folder,
                                  const DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>& parts,
                                  QorLogFileMap& files);

// One part's lines: titles and texts in place, numbers in place unless their
// id files them into a row; the rows follow, in row order.
void cmdlib_write_log_part(FILE* file, const DezozuDevlib::_QorInternalLogDataTuple& part);

}  // namespace QordexCmdlib

QORDEX_API_END
