// Image headers and FE log objects.
#include "devlib/intlog/qorlib_scsi_fe_images.h"

#include <cstring>

#include "devlib/intlog/qorlib_intlog_rows.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

// The caller passes its own __LINE__, so that the status points at the check that failed and not
// at this helper.
[[noreturn]] void fail(unsigned short code, unsigned line) {
  throw qor_status_t(_qor_qorlib_status(code, QOR_STATUS_UNIT, line));
}

// Adds in 64 bits so that the sum cannot wrap before it is compared: two images of 0x80000000
// bytes give 0x100000000 and throw code 7. A null second image counts as zero bytes.
unsigned totalLength(const QorBuffer& first, const QorBuffer* second) {
  uint64_t total = uint64_t(first.getLength()) + (second != nullptr ? second->getLength() : 0);
  if (total > ~0u) fail(7, __LINE__);
  return unsigned(total);
}

}  // namespace

// Headers.

QorSasFELogHeaderData::QorSasFELogHeaderData(QorBuffer* parent) : QorSubBuffer(parent, 0, kQorSasFeHeaderLength) {}
QorSasFELogHeaderData::QorSasFELogHeaderData(QorBuffer& parent, unsigned offset, unsigned length)
    : QorSubBuffer(parent, offset, length) {}
QorSasFELogHeaderData::~QorSasFELogHeaderData() = default;

// Builds a fresh view of this header's window on each call, in the buffer's own byte order; the
// layout passed in decides which fields can be read.
QorBufRecord QorSasFELogHeaderData::fields(QorLayout layout) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), layout);
}

void QorSasFELogHeaderData::print(void* out) {
  qorIntLogPrintValue(out, kQorSasFeHeaderCategory[0].name,
                      fields(kQorSasFeHeaderCategory).value(kQorSasFeHeaderCategory[0]));
}

// Reads the same field spec as print but hands over a label of its own, so the two outputs do not
// share their text.
void QorSasFELogHeaderData::fillItems(QorDevGenData<_QorDataItem>& items) {
  QorBufField view = fields(kQorSasFeHeaderCategory).field(kQorSasFeHeaderCategory[0], "FE Header catagory");
  items.addItem(_QorDataItem(&view));
}

QorSasFEHeader::QorSasFEHeader(QorBuffer* parent, const std::string& headerName)
    : QorSasFELogHeaderData(parent), headerName_(headerName) {}

// The field depends on the header's name, so its spec is made at run time and wrapped as a layout
// of one element. That layout points at the local, which must stay alive until the value is read.
uint64_t QorSasFEHeader::signature() const {
  QorFieldSpec field = qorSasFeHeaderSignature(headerName_);
  return fields({&field, 1}).value(field);
}

void QorSasFEHeader::print(void* out) { qorIntLogPrintValue(out, headerName_, signature()); }

// Replaces the base class's category item with a title and the signature, filed under the header's
// name.
void QorSasFEHeader::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(" Header ", ""));
  items.addItem(_QorDataItem(headerName_, signature()));
}

// The base is initialised before header_, so header_ can take this object as its parent buffer.
QorSasFELogHeader::QorSasFELogHeader(QorLogBuffer& image, const std::string& headerName)
    : QorLogBuffer(image), header_(this, headerName) {}
QorSasFELogHeader::~QorSasFELogHeader() = default;

void QorSasFELogHeader::print(void* out) { header_.print(out); }
void QorSasFELogHeader::fillItems(QorDevGenData<_QorDataItem>& items) { header_.fillItems(items); }

// FE logs.

template <const QorSasFeLayout& L>
QorSasFELog<L>::QorSasFELog(const QorBuffer& first, const QorBuffer* second)
    : QorLogBuffer(totalLength(first, second), QOR_LITTLE_ENDIAN, 0, 0, ""),
      first_(std::make_unique<QorSubBuffer>(*this, 0, first.getLength())),
      second_(second != nullptr ? std::make_unique<QorSubBuffer>(*this, first.getLength(), second->getLength())
                                : nullptr),
      driveInfo_(imageOf(L.driveInfo.image)),
      sense_(imageOf(L.sense.image)),
      bms_(imageOf(L.bms.image)),
      selfTest_(imageOf(L.selfTest.image)),
      smartTrip_(imageOf(L.smartTrip.image)),
      gList_(imageOf(L.gList.image)),
      environment_(imageOf(L.environment.image)),
      factory_(imageOf(L.factory.image)) {
  // The sections were built over the two windows by the initialisers above, before any image bytes
  // arrive here. A section must therefore not read its contents in its constructor.
  std::memcpy(first_->getBuffer(), first.getBuffer(), first.getLength());
  // second_ is set exactly when second is given, so this one test covers both pointers. With
  // images of 1000 and 500 bytes, the second lands at bytes 1000 to 1499.
  if (second_ != nullptr) std::memcpy(second_->getBuffer(), second->getBuffer(), second->getLength());
}

template <const QorSasFeLayout& L>
QorSasFELog<L>::~QorSasFELog() = default;

// Called from the constructor's initialisers, so first_ and second_ must be declared ahead of the
// sections. A layout that places a section in the second image throws code 7 when there is none.
template <const QorSasFeLayout& L>
QorBuffer& QorSasFELog<L>::imageOf(QorSasFeImage image) {
  if (image == QorSasFeImage::First) return *first_;
  if (second_ == nullptr) fail(7, __LINE__);
  return *second_;
}

template <const QorSasFeLayout& L>
void QorSasFELog<L>::print(void* out) {
  driveInfo_.print(out);
  sense_.print(out);
  bms_.print(out);
  selfTest_.print(out);
  smartTrip_.print(out);
  gList_.print(out);
  environment_.print(out);
  factory_.print(out);
}

// Keeps the section order of print, so a section added to one belongs at the same place in the
// other.
template <const QorSasFeLayout& L>
void QorSasFELog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  driveInfo_.fillItems(items);
  sense_.fillItems(items);
  bms_.fillItems(items);
  selfTest_.fillItems(items);
  smartTrip_.fillItems(items);
  gList_.fillItems(items);
  environment_.fillItems(items);
  factory_.fillItems(items);
}

template class QorSasFELog<kQorSasFeLayoutRQ43RQ44>;
template class QorSasFELog<kQorSasFeLayoutPN52TKBarlokR>;

QorSasFELogRQ43RQ44::QorSasFELogRQ43RQ44(QorBuffer& firstImage, QorLogBuffer& secondImage)
    : QorSasFELog(firstImage, &secondImage) {}

// With no second image, construction succeeds only if the layout places all the sections in the
// first.
QorSasFELogPN52TKBarlokR::QorSasFELogPN52TKBarlokR(QorBuffer& image) : QorSasFELog(image, nullptr) {}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
