// Mode buffers: where the header, the block descriptor and the page area
// lie in the mode data, and the objects kept over them.
#include "devlib/scsi/qorlib_scsi_mode_buffer.h"

#include <algorithm>
#include <cstdio>

#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

// A buffer too short for its header gets no bytes, which the buffer core
// refuses with code 6.
unsigned lengthFor(unsigned length, int modeCmdSize) {
  return length < qorModeHeaderLength(modeCmdSize) ? 0 : length;
}

}  // namespace

QorScsiModeBuffer::QorScsiModeBuffer(unsigned length, int modeCmdSize, unsigned char pageCode,
                                     unsigned char subPageCode, std::string name, std::string valuesLabel)
    : QorLogBuffer(lengthFor(length, modeCmdSize), QOR_BIG_ENDIAN, pageCode, subPageCode, std::move(name)),
      modeCmdSize_(modeCmdSize),
      header_(std::make_unique<QorScsiModeHdr>(this, modeCmdSize)),
      valuesLabel_(std::move(valuesLabel)) {}

// The kept objects go before the bytes they view.
QorScsiModeBuffer::~QorScsiModeBuffer() {
  keptPage_.reset();
  keptBlockDesc_.reset();
  header_.reset();
}

qor_status_t QorScsiModeBuffer::outOfMemory() { return QOR_LIB_STATUS(8); }

qor_status_t QorScsiModeBuffer::resize(unsigned length) {
  if (length < qorModeHeaderLength(modeCmdSize_)) return QOR_LIB_STATUS(6);
  unsigned char* before = getBuffer();
  if (length > capacity_ && (keptPage_ || keptBlockDesc_)) return QOR_LIB_STATUS(6);
  if (qor_status_t status = QorLogBuffer::resize(length)) return status;
  if (getBuffer() != before) {
    try {
      header_ = std::make_unique<QorScsiModeHdr>(this, modeCmdSize_);
    } catch (qor_status_t status) {
      return status;
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  }
  return 0;
}

std::string QorScsiModeBuffer::dumpHeader() const {
  std::string name = getName();
  if (!valuesLabel_.empty()) name += " (" + valuesLabel_ + ")";
  char line[256];
  std::snprintf(line, sizeof line, "%s [Page: 0x%02X, SubPage: 0x%04X] Hex-Dump\n", name.c_str(), getPageId(),
                getSubPageId());
  return line;
}

void QorScsiModeBuffer::hexDump(std::stringstream& out) {
  out.str(std::string());
  out.clear();
  out << dumpHeader();
  appendHexDump(out);
}

void QorScsiModeBuffer::hexDump(void* file) {
  std::stringstream text;
  hexDump(text);
  writeText(file, text.str());
}

QorScsiModeHdr& QorScsiModeBuffer::getHeader() {
  if (header_->getModeDataLength() == 0) throw qor_status_t(QOR_LIB_STATUS(2));
  return *header_;
}

// The page area begins after the header and the block descriptors and ends
// with the mode data. Mode data that end before the first page has begun
// hold no page: that is refused like the other length faults.
void QorScsiModeBuffer::locatePage(bool wholeData, bool force, unsigned& offset, unsigned& length) {
  const QorScsiModeHdr& header = getHeader();
  uint64_t begin = header.getLength() + header.getBlockDescLength();
  if (begin >= getLength()) throw qor_status_t(QOR_LIB_STATUS(6));
  if (wholeData && !force && keptPage_) throw qor_status_t(QOR_LIB_STATUS(1));
  uint64_t total = header.getTotalLength();
  if (wholeData && getLength() < total) throw qor_status_t(QOR_LIB_STATUS(6));
  uint64_t end = std::min<uint64_t>(total, getLength());
  if (end <= begin) throw qor_status_t(QOR_LIB_STATUS(6));
  offset = unsigned(begin);
  length = unsigned(end - begin);
}

qor_status_t QorScsiModeBuffer::getPageRange(unsigned& offset, unsigned& length) {
  try {
    locatePage(false, true, offset, length);
    return 0;
  } catch (qor_status_t status) {
    return status;
  }
}

QorScsiModePage* QorScsiModeBuffer::keepPage(QorScsiModePage* page) {
  if (keptPage_) {
    delete page;
    throw qor_status_t(QOR_LIB_STATUS(1));
  }
  keptPage_.reset(page);
  return page;
}

QorScsiModePage* QorScsiModeBuffer::createPage() { return keepPage(getPage()); }

// Only the first descriptor is viewed, and only when the mode data hold all
// of it: a descriptor length shorter than one descriptor, or mode data that
// end inside it, give no descriptor.
QorScsiModeBlkDesc* QorScsiModeBuffer::createBlockDesc() {
  const QorScsiModeHdr& header = getHeader();
  uint64_t descLength = header.getBlockDescLength();
  if (descLength == 0) throw qor_status_t(QOR_LIB_STATUS(6));
  bool longLba = header.isLongLba();
  uint64_t one = longLba ? QorScsiModeBlkDescLongLba::kLength : QorScsiModeBlkDescShortLba::kLength;
  uint64_t end = std::min<uint64_t>(header.getTotalLength(), getLength());
  if (descLength < one || header.getLength() + descLength > getLength() || header.getLength() + one > end)
    throw qor_status_t(QOR_LIB_STATUS(6));
  try {
    if (longLba) return new QorScsiModeBlkDescLongLba(this, modeCmdSize_);
    return new QorScsiModeBlkDescShortLba(this, modeCmdSize_);
  } catch (const std::bad_alloc&) {
    throw outOfMemory();
  }
}

QorScsiModeBlkDesc* QorScsiModeBuffer::keepBlockDesc() {
  if (keptBlockDesc_) throw qor_status_t(QOR_LIB_STATUS(1));
  keptBlockDesc_.reset(createBlockDesc());
  return keptBlockDesc_.get();
}

qor_status_t QorScsiModeBuffer::trimToModeData() {
  uint64_t total = header_->getTotalLength();
  if (header_->getModeDataLength() == 0 || getLength() <= total) return 0;
  if (total < header_->getLength()) return QOR_LIB_STATUS(6);
  return resize(unsigned(total));
}

void QorScsiModeBuffer::releasePage(QorScsiModePage*& page) {
  if (page == nullptr || page != keptPage_.get()) return;
  keptPage_.reset();
  page = nullptr;
}

void QorScsiModeBuffer::releaseBlockDesc(QorScsiModeBlkDesc*& desc) {
  if (desc == nullptr || desc != keptBlockDesc_.get()) return;
  keptBlockDesc_.reset();
  desc = nullptr;
}

void QorScsiModeBuffer::getModeItems(std::vector<_QorModeItem>& items, bool withHeader, bool withBlockDesc) {
  if (withHeader) header_->getModeItems(items);
  if (!withBlockDesc) return;
  try {
    std::unique_ptr<QorScsiModeBlkDesc> desc(createBlockDesc());
    desc->getModeItems(items);
  } catch (qor_status_t) {
  }
}

void QorScsiModeBuffer::setSaveable(bool saveable) {
  if (keptPage_) keptPage_->setSaveable(saveable);
}

void QorScsiModeBuffer::setModeItems(const std::vector<_QorModeItem>& items) {
  if (keptPage_) keptPage_->setModeItems(items);
}

bool QorScsiModeBuffer::isSaveable() {
  if (!keptPage_) return false;
  try {
    return keptPage_->isSaveable();
  } catch (qor_status_t) {
    return false;
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
