// Mode data as a drive returns them to MODE SENSE: the mode buffers of every
// standard page and the generic one read the header, the block descriptor
// and the page, list their items, set them back, keep and release the page,
// trim and dump; the page area is walked as a mode page directory, and the
// item lists are merged as the four value lists of a page; MODE SELECT's
// list check runs over the same bytes.
//
// Input: byte 0 picks the form (bit 0: the 6-byte commands) and the buffer
// class (bits 1-3); byte 1 adds spare bytes after the data (the buffer is
// longer than the mode data it was read into); the rest are the mode data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_mode_listing.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;

namespace {

template <class Run>
void parse(Run&& run) {
  try {
    run();
  } catch (qor_status_t) {
  }
}

std::unique_ptr<QorScsiModeBuffer> makeBuffer(unsigned kind, unsigned length, int form) {
  switch (kind) {
    case 0: return std::make_unique<QorScsiRwErrRecoveryModeBuffer>(length, form, "Current");
    case 1: return std::make_unique<QorScsiDisconnectReconnectModeBuffer>(length, form, "Current");
    case 2: return std::make_unique<QorScsiVerifyErrRecoveryModeBuffer>(length, form, "Current");
    case 3: return std::make_unique<QorScsiCachingModeBuffer>(length, form, "Current");
    case 4: return std::make_unique<QorScsiCntrolModeBuffer>(length, form, "Current");
    case 5: return std::make_unique<QorScsiPowCondModeBuffer>(length, form, "Current");
    case 6: return std::make_unique<QorScsiInfoExcpCtrlModeBuffer>(length, form, "Current");
    default: return std::make_unique<QorScsiGenericModeBuffer>(length, form, 0x3F, 0xFF, "Mode directory", "");
  }
}

void exercise(QorScsiModeBuffer& buffer) {
  std::vector<_QorModeItem> items;
  buffer.getModeItems(items, true, true);
  for (_QorModeItem& item : items) item.value = ~item.value;
  parse([&] {
    std::unique_ptr<QorScsiModePage> page(buffer.getPage<QorScsiModePage>(true));
    (void)page->pageExtent();
    std::vector<_QorModeItem> header;
    page->getModeItems(header);
    (void)page->getSubPageCode();
    (void)page->getPageLength();
  });
  parse([&] {
    std::unique_ptr<QorScsiModePage> area(buffer.getPage<QorScsiModePage>(true));
    std::vector<_QorDirEntry> directory;
    (void)qorlib_scsi_list_mode_pages(*area, directory);
  });
  std::vector<_QorModeItem> withoutHeader, merged;
  buffer.getModeItems(withoutHeader, false, false);
  qorlib_scsi_merge_mode_items(items, &withoutHeader, nullptr, &withoutHeader, merged);
  unsigned offset = 0, length = 0;
  (void)buffer.getPageRange(offset, length);
  parse([&] {
    QorScsiModePage* page = buffer.createPage();
    buffer.setModeItems(items);
    buffer.setSaveable(buffer.isSaveable());
    buffer.releasePage(page);
  });
  buffer.setModeItems(items);
  parse([&] {
    QorScsiModeBlkDesc* desc = buffer.keepBlockDesc();
    (void)desc->getNumberOfBlocks();
    (void)desc->getBlockLength();
    buffer.releaseBlockDesc(desc);
  });
  std::stringstream dump;
  buffer.hexDump(dump);
  (void)buffer.trimToModeData();
  buffer.getModeItems(items, true, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  int form = (data[0] & 1) != 0 ? kModeCmd6 : kModeCmd10;
  unsigned kind = (data[0] >> 1) & 7;
  unsigned length = unsigned(size - 2) + data[1];
  parse([&] {
    std::unique_ptr<QorScsiModeBuffer> buffer = makeBuffer(kind, length, form);
    buffer->copyData(data + 2, unsigned(size - 2), 0);
    exercise(*buffer);
  });
  // The list check of MODE SELECT; without a device nothing is sent. A set
  // over an ATA device never probes and takes the 10-byte form.
  parse([&] {
    if (size == 2) return;
    QorBuffer list(unsigned(size - 2), QOR_BIG_ENDIAN);
    list.copyData(data + 2, unsigned(size - 2), 0);
    QorBuffer sense(32, QOR_BIG_ENDIAN);
    QorScsiCmdSet set(nullptr, &sense, OSL_BUS_SAS, OSL_DEV_ATA);
    (void)set.modeSelect(false, list);
  });
  return 0;
}
