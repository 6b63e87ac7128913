// QorScsiDev's mode-page slots: the directory of the drive's mode pages,
// one page as items that merge its current, default, saved and changeable
// values, the header and block descriptor, and the writing of a page back
// with MODE SELECT; and the mode buffers of one page that these and the
// feature readers fill.
#include <array>
#include <memory>
#include <new>
#include <string>

#include "devlib/qorlib_guard.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_mode_listing.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kFailed = 1;
constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kInvalidParameter = 35;
constexpr unsigned short kNotChangeable = 118;
constexpr uint8_t kKeyIllegalRequest = 0x05;

constexpr uint8_t kAllPages = 0x3F;
constexpr uint8_t kAllSubpages = 0xFF;
constexpr uint8_t kDescriptorPage = 0x00;
constexpr char kDescriptorName[] = "SCSI Mode block descriptor";
// MODE SENSE of the block descriptor reads into this many bytes; the 6-byte
// command's allocation length is one byte, so it asks for at most 255.
constexpr unsigned kDescriptorBufferLength = 512;
constexpr unsigned kDescriptorLength6 = 255;

// What is thrown while a mode operation builds its buffers becomes its
// result: a status word as thrown, running out of memory code 8, anything
// else code 1.
template <class Body>
qor_status_t guard(Body&& body) {
  return qorlib_guarded(std::forward<Body>(body), [](QorGuardFailure failure) {
    return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? kOutOfMemory : kFailed);
  });
}

using MakeBuffer = std::unique_ptr<QorScsiModeBuffer> (*)(unsigned length, int form, std::string label);

template <class Buffer>
std::unique_ptr<QorScsiModeBuffer> make(unsigned length, int form, std::string label) {
  return std::make_unique<Buffer>(length, form, std::move(label));
}

// The pages with a class of their own, by page code (subpage 0 only).
struct PageClass {
  uint8_t pageCode;
  MakeBuffer make;
};
const PageClass kPageClasses[] = {
    {kRwErrRecoveryPageLayout.pageCode, make<QorScsiRwErrRecoveryModeBuffer>},
    {kDisconnectReconnectPageLayout.pageCode, make<QorScsiDisconnectReconnectModeBuffer>},
    {kVerifyErrRecoveryPageLayout.pageCode, make<QorScsiVerifyErrRecoveryModeBuffer>},
    {kCachingPageLayout.pageCode, make<QorScsiCachingModeBuffer>},
    {kControlPageLayout.pageCode, make<QorScsiCntrolModeBuffer>},
    {kPowCondPageLayout.pageCode, make<QorScsiPowCondModeBuffer>},
    {kInfoExcpCtrlPageLayout.pageCode, make<QorScsiInfoExcpCtrlModeBuffer>},
};

// An empty buffer of the page's class; every other page, and any page
// with a subpage, is shown by the generic class under its name. Throws what
// the buffer's construction throws.
std::unique_ptr<QorScsiModeBuffer> newPageBuffer(uint8_t pageCode, uint8_t subpageCode, unsigned length, int form,
                                                 std::string name, std::string label) {
  if (subpageCode == 0)
    for (const PageClass& c : kPageClasses)
      if (c.pageCode == pageCode) return c.make(length, form, std::move(label));
  return std::make_unique<QorScsiGenericModeBuffer>(length, form, pageCode, subpageCode, std::move(name),
                                                    std::move(label));
}

// Keeps the page of the buffer, or the one an earlier write of the same
// holder left kept. Throws what finding the page throws.
void keepPage(QorScsiModeBuffer& buffer) {
  try {
    buffer.createPage();
  } catch (qor_status_t status) {
    if (qor_status_code(status) != kFailed) throw;
  }
}

}  // namespace

qor_status_t QorScsiDev::createModePageBuffers(uint8_t pageCode, uint8_t subpageCode, QorScsiModeBuffer** current,
                                               QorScsiModeBuffer** defaults, QorScsiModeBuffer** saved,
                                               QorScsiModeBuffer** changeable) {
  QorScsiModeBuffer** out[] = {current, defaults, saved, changeable};
  for (QorScsiModeBuffer** p : out)
    if (p == nullptr) return QOR_LIB_STATUS(kInvalidParameter);
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(pageCode, subpageCode, false, length)) return status;
  for (QorScsiModeBuffer** p : out) *p = nullptr;
  static constexpr const char* kLabels[] = {"Current", "Default", "Saved", "Changeable"};
  std::array<std::unique_ptr<QorScsiModeBuffer>, 4> made;
  if (qor_status_t status = guard([&] {
        int form = cmdSet.modeForm(timeout);
        std::string name = qorlib_scsi_mode_page_name(pageCode, subpageCode);
        for (size_t i = 0; i < made.size(); ++i)
          made[i] = newPageBuffer(pageCode, subpageCode, length, form, name, kLabels[i]);
        return qor_status_t(0);
      }))
    return status;
  for (size_t i = 0; i < made.size(); ++i) *out[i] = made[i].release();
  return 0;
}

QorScsiModeBuffer* QorScsiDev::createModePageBuffer(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors) {
  uint16_t length = 0;
  if (getModeDataLength(pageCode, subpageCode, withBlockDescriptors, length) != 0) return nullptr;
  std::unique_ptr<QorScsiModeBuffer> buffer;
  qor_status_t status = guard([&] {
    buffer = newPageBuffer(pageCode, subpageCode, length, cmdSet.modeForm(timeout), "", "");
    if (dynamic_cast<QorScsiGenericModeBuffer*>(buffer.get()) != nullptr)
      buffer->setIdentification(pageCode, subpageCode, qorlib_scsi_mode_page_name(pageCode, subpageCode));
    return qor_status_t(0);
  });
  return status == 0 ? buffer.release() : nullptr;
}

qor_status_t QorScsiDev::readModeDir(QorDevGenData<_QorDirEntry>& out) {
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(kAllPages, kAllSubpages, false, length)) return status;
  return guard([&] {
    auto buffer = std::make_unique<QorScsiGenericModeBuffer>(length, cmdSet.modeForm(timeout), kAllPages,
                                                             kAllSubpages, "Mode directory", "");
    if (qor_status_t status =
            cmdSet.modeSense(kAllPages, kAllSubpages, false, kModeCurrentValues, *buffer, timeout, quiet()))
      return status;
    QorScsiModePage* area = buffer->createPage();
    out.addBuffer(buffer.release());
    return qorlib_scsi_list_mode_pages(*area, out.items);
  });
}

qor_status_t QorScsiDev::makeModePageBuffers(uint8_t pageCode, uint8_t subpageCode, ModeBufferSet& out) {
  std::array<QorScsiModeBuffer*, 4> made{};
  if (qor_status_t status = createModePageBuffers(pageCode, subpageCode, &made[kCurrentBuffer],
                                                  &made[kDefaultBuffer], &made[kSavedBuffer],
                                                  &made[kChangeableBuffer]))
    return status;
  for (size_t i = 0; i < made.size(); ++i) out[i].reset(made[i]);
  return 0;
}

qor_status_t QorScsiDev::readModePage(uint8_t page, uint8_t subPage, QorDevGenData<_QorModeItem>& out,
                                      bool withHeader) {
  ModeBufferSet buffers;
  if (qor_status_t status = makeModePageBuffers(page, subPage, buffers)) return status;
  // In the order of the buffers. The current values must come. The drive
  // may refuse the other page controls with ILLEGAL REQUEST (many refuse
  // saved values: SAVING PARAMETERS NOT SUPPORTED): such a column is missing
  // from the page, its buffer is dropped, and the read asks quietly, as the
  // refusal is no failure. Any other failure ends the reads.
  static constexpr uint8_t kControls[] = {kModeCurrentValues, kModeDefaultValues, kModeSavedValues,
                                          kModeChangeableValues};
  for (size_t i = 0; i < buffers.size(); ++i) {
    bool optional = i != kCurrentBuffer;
    qor_status_t status =
        cmdSet.modeSense(page, subPage, false, kControls[i], *buffers[i], timeout, optional || quiet());
    if (status == 0) continue;
    _osl_cmd_sense_code code{};
    getCmdSenseCode(code);
    if (!optional || code.key != kKeyIllegalRequest) return status;
    buffers[i].reset();
  }
  return guard([&] {
    std::array<std::vector<_QorModeItem>, 4> lists;
    for (size_t i = 0; i < buffers.size(); ++i)
      if (buffers[i]) buffers[i]->getModeItems(lists[i], withHeader, false);
    auto given = [&](size_t i) { return buffers[i] ? &lists[i] : nullptr; };
    std::vector<_QorModeItem> merged;
    qorlib_scsi_merge_mode_items(lists[kCurrentBuffer], given(kDefaultBuffer), given(kSavedBuffer),
                                 given(kChangeableBuffer), merged);
    for (auto& buffer : buffers)
      if (buffer) out.addBuffer(buffer.release());
    for (auto& item : merged) out.addItem(std::move(item));
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readModeDesc(QorDevGenData<_QorModeItem>& out, bool withHeader) {
  return guard([&] {
    int form = cmdSet.modeForm(timeout);
    unsigned length = form == kModeCmd6 ? kDescriptorLength6 : kDescriptorBufferLength;
    auto buffer = std::make_unique<QorScsiGenericModeBuffer>(length, form, kDescriptorPage, 0, "", "");
    if (qor_status_t status =
            cmdSet.modeSense(kDescriptorPage, 0, true, kModeCurrentValues, *buffer, timeout, quiet()))
      return status;
    buffer->setIdentification(kDescriptorPage, 0, kDescriptorName);
    if (qor_status_t status = buffer->trimToModeData()) return status;
    std::vector<_QorModeItem> items;
    buffer->getModeItems(items, withHeader, true);
    out.addBuffer(buffer.release());
    for (auto& item : items) out.addItem(std::move(item));
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::writeModePage(QorDevGenData<_QorModeItem>& items, _QorModeSetInputType inputType) {
  if (items.buffers.empty()) return QOR_LIB_STATUS(kNotChangeable);
  if (items.items.empty() && inputType == QOR_MODE_SET_ITEMS) return QOR_LIB_STATUS(kNotChangeable);
  auto* buffer = dynamic_cast<QorScsiModeBuffer*>(items.buffers.front().get());
  if (buffer == nullptr) return QOR_LIB_STATUS(kNotChangeable);
  // SP follows the page's PS bit, read from the page wherever it sits
  // (after either header and any block descriptors). Any other write mode
  // sends the buffer as it is, without saving.
  bool savePages = false;
  if (inputType == QOR_MODE_SET_ITEMS || inputType == QOR_MODE_SET_BUFFER) {
    if (qor_status_t status = guard([&] {
          keepPage(*buffer);
          if (inputType == QOR_MODE_SET_ITEMS) buffer->setModeItems(items.items);
          savePages = buffer->isSaveable();
          if (inputType == QOR_MODE_SET_ITEMS) buffer->setSaveable(savePages);
          return qor_status_t(0);
        }))
      return status;
  }
  return cmdSet.modeSelect(savePages, *buffer, timeout, quiet());
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
