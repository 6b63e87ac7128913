// The mode page directory walk and the merge of a page's four value lists.
#include "devlib/scsi/qorlib_scsi_mode_listing.h"

#include "devlib/scsi/qorlib_scsi_log_names.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

qor_status_t qorlib_scsi_list_mode_pages(QorScsiModePage& area, std::vector<_QorDirEntry>& out) {
  try {
    for (uint64_t offset = 0; offset < area.getLength();) {
      // Each page is read through its own view, so a header that the area
      // cuts short is refused before any of its bytes is read.
      QorScsiModePage page(area, unsigned(offset), unsigned(area.getLength() - offset));
      uint8_t code = uint8_t(page.getPageCode());
      uint8_t subpage = uint8_t(page.getSubPageCode());
      uint64_t length = page.getPageLength();
      if (code == 0 && subpage == 0) break;
      out.push_back(_QorDirEntry{code, {subpage}, qorlib_scsi_mode_page_name(code, subpage), 0});
      offset += (page.isSubPageFormat() ? kModeSubPageLength.end() : kModePageLength.end()) + length;
    }
    return 0;
  } catch (qor_status_t status) {
    return status;
  }
}

void qorlib_scsi_merge_mode_items(const std::vector<_QorModeItem>& current, const std::vector<_QorModeItem>* defaults,
                                  const std::vector<_QorModeItem>* saved,
                                  const std::vector<_QorModeItem>* changeable, std::vector<_QorModeItem>& out) {
  auto valueAt = [](const std::vector<_QorModeItem>* list, size_t i) {
    return list != nullptr && i < list->size() ? (*list)[i].value : 0;
  };
  for (size_t i = 0; i < current.size(); ++i) {
    _QorModeItem item = current[i];
    item.default_value = valueAt(defaults, i);
    item.saved_value = valueAt(saved, i);
    item.changeable =
        changeable != nullptr && i < changeable->size() && (*changeable)[i].read_only == 0 && (*changeable)[i].value != 0
            ? 1
            : 0;
    item.has_default = defaults != nullptr ? 1 : 0;
    item.has_saved = saved != nullptr ? 1 : 0;
    item.has_changeable = changeable != nullptr ? 1 : 0;
    out.push_back(std::move(item));
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
