// What the mode-page slots make of mode data: the directory of the pages a
// drive returns for "all pages and subpages", and the mode items that merge
// a page's current, default, saved and changeable values.
#pragma once

#include <vector>

#include "devlib/qorlib_devrecords.h"
#include "devlib/scsi/qorlib_scsi_mode_page.h"
#include "osl/qor_status.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// Appends one entry per page of the page area, in the drive's order: the
// page code, {subpage code} (0 without SPF), the page's name, value 0. Each
// page advances by its own size (2 + length, or 4 + its 16-bit length with
// SPF). A page 00h/00h ends the list, as does the end of the area. A page
// header cut by the end of the area gives code 7, with the entries before
// it appended.
qor_status_t qorlib_scsi_list_mode_pages(QorScsiModePage& area, std::vector<_QorDirEntry>& out);

// The four item lists of one page read with page controls current, default,
// saved and changeable, merged item by item: the current item's name,
// mnemonic, mask, value and read-only flag; the default and saved values of
// the items at the same position; changeable when the changeable values'
// item there is not read-only and nonzero. A current item the other lists
// do not reach gets default and saved 0 and is not changeable. A list the
// drive did not give (null: it refused that page control) gives 0 and not
// changeable, and the item says that column is missing.
void qorlib_scsi_merge_mode_items(const std::vector<_QorModeItem>& current, const std::vector<_QorModeItem>* defaults,
                                  const std::vector<_QorModeItem>* saved,
                                  const std::vector<_QorModeItem>* changeable, std::vector<_QorModeItem>& out);

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
