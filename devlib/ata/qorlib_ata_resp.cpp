// ATA completions: sense data, FIS and register image read as one set of
// registers.
#include "devlib/ata/qorlib_ata_resp.h"

#include <algorithm>
#include <cstring>

#include "devlib/ata/qorlib_ata_sense_regs.h"
#include "osl/qor_status.h"

// Brings ATA completions that arrive as sense data, a FIS or a register image under one set of
// register getters. setResponse chooses the view from the transport and, for sense data, from what
// the bytes hold, then fills a zeroed buffer to suit. The getters look fields up by name in the
// layout of the current view, so callers need not know the form. An absent register set reads as
// zeros, which is why hasRegisters should be asked before a status is believed.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr unsigned kRegisterLength = 16;
// The FIS type of a Register Device-to-Host FIS; a FIS of any other type (or
// none at all) carries no registers.
constexpr uint64_t kFisRegisterDeviceToHost = 0x34;

// Fixed-format sense, current or deferred; bit 7 (VALID) is not part of the
// response code.
bool isFixedFormat(uint8_t responseCode) {
  // F0h, for example, is 70h with VALID set and counts as fixed format.
  uint8_t code = responseCode & 0x7F;
  return code == 0x70 || code == 0x71;
}

// Each view: its fields and where and in which order its LBA lies.
struct ViewForm {
  QorLayout layout;
  unsigned lbaOffset;
  std::span<const QorAtaBytePlace> lba;
};
// Indexed by QorAtaRespBuf::View.
const ViewForm kViews[] = {
    {kQorSatpDescRespLayout, 6, kQorSatLbaBytes},
    {kQorSatpFixedRespLayout, 9, kQorScsiLbaBytes},
    {kQorSataRespLayout, 4, kQorRegisterPairLbaBytes},
    {kQorSataRespFisLayout, kQorFisLbaOffset, kQorFisLbaBytes},
};

// The enumerator is used directly as the index, so the order of kViews and of View must change
// together.
const ViewForm& formOf(QorAtaRespBuf::View view) { return kViews[unsigned(view)]; }

void printView(void* file, QorBuffer& buffer, QorAtaRespBuf::View view) {
  const ViewForm& form = formOf(view);
  QorAtaLbaField lba(buffer.getBuffer(), form.lbaOffset, form.lba);
  // The FIS lists its LBA byte by byte.
  qorAtaPrintFields(file, buffer, form.layout, view == QorAtaRespBuf::View::Fis ? nullptr : &lba, true);
}

}  // namespace

void QorSatpDescRespBuf::print(void* file) { printView(file, *this, QorAtaRespBuf::View::Descriptor); }
void QorSatpFixedRespBuf::print(void* file) { printView(file, *this, QorAtaRespBuf::View::Fixed); }
void QorSataRespBuf::print(void* file) { printView(file, *this, QorAtaRespBuf::View::RegisterImage); }
void QorSataRespFis::print(void* file) { printView(file, *this, QorAtaRespBuf::View::Fis); }

QorAtaRespBuf::QorAtaRespBuf(const QorBuffer& response, osl_bus_type transport) : transport_(transport) {
  setResponse(response);
}

void QorAtaRespBuf::setResponse(const QorBuffer& response) {
  bool fis = transport_ == OSL_BUS_BROADCOM;
  // The buffer is sized and zeroed before anything is copied, so an object used again shows
  // nothing of its previous response.
  if (qor_status_t status = resize(fis ? kQorFisLength : kRegisterLength)) throw qor_status_t(status);
  resetZero();
  descriptorFormat_ = false;
  senseRegisters_ = senseComplete_ = false;
  const unsigned char* bytes = response.getBuffer();
  // A null buffer is treated as an empty response.
  unsigned length = bytes != nullptr ? response.getLength() : 0;
  if (qorAtaHasSenseCompletion(transport_)) {
    // Must be set before takeSense, which writes its fields in the buffer's byte order.
    setEndianess(QOR_BIG_ENDIAN);
    takeSense(bytes, length);
    return;
  }
  view_ = fis ? View::Fis : View::RegisterImage;
  setEndianess(fis ? QOR_BIG_ENDIAN : QOR_LITTLE_ENDIAN);
  // A longer response is cut to the buffer; after a shorter one the remaining bytes stay zero.
  if (length > 0) std::memcpy(getBuffer(), bytes, std::min(length, getLength()));
}

void QorAtaRespBuf::takeSense(const unsigned char* bytes, unsigned length) {
  QorAtaSenseRegisters found = qorAtaSenseRegisters(bytes, length);
  senseRegisters_ = found.form != QorAtaSenseForm::None;
  senseComplete_ = found.complete;
  // When no registers were found, the response code still picks the view: 70h or 71h gives Fixed,
  // anything else or an empty response gives Descriptor. The buffer then stays zero.
  bool fixed = found.form == QorAtaSenseForm::Fixed || (found.form == QorAtaSenseForm::None && length > 0 &&
                                                        isFixedFormat(bytes[0]));
  view_ = fixed ? View::Fixed : View::Descriptor;
  descriptorFormat_ = !fixed;
  if (found.form == QorAtaSenseForm::Descriptor) {
    // Only the descriptor is copied, moved to byte 0, so the layout's offsets count from the
    // descriptor and not from the start of the sense data.
    std::memcpy(getBuffer(), bytes + found.descriptorOffset, qorLayoutSize(kQorSatpDescRespLayout));
  } else if (found.form == QorAtaSenseForm::Fixed) {
    // Whichever layout the translator used, the view holds the SAT one.
    QorBufRecord record(getBuffer(), getLength(), getEndianess(), kQorSatpFixedRespLayout);
    record.setValue("Error", found.error());
    record.setValue("Status", found.status());
    record.setValue("Device", found.current[kQorAtaRegDevice]);
    record.setValue("Count", found.current[kQorAtaRegCount]);
    const ViewForm& form = formOf(View::Fixed);
    // The LBA is not one plain number in this layout, so it is written through the byte places of
    // the Fixed view, the same ones getLba reads.
    QorAtaLbaField(getBuffer(), form.lbaOffset, form.lba).setValue(found.lba());
  }
}

QorLayout QorAtaRespBuf::layout() const { return formOf(view_).layout; }

uint64_t QorAtaRespBuf::field(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), layout()).value(name);
}

uint64_t QorAtaRespBuf::getStatus() const { return field("Status"); }
uint64_t QorAtaRespBuf::getError() const { return field("Error"); }
uint64_t QorAtaRespBuf::getDevice() const { return field("Device"); }

uint64_t QorAtaRespBuf::getCount() const {
  // The FIS keeps the count in two separate bytes: 01h and 20h give 0120h, or 288.
  if (view_ == View::Fis) return field("Count(15:8)") << 8 | field("Count(7:0)");
  return field("Count");
}

uint64_t QorAtaRespBuf::getLba() const {
  const ViewForm& form = formOf(view_);
  return QorAtaLbaField(getBuffer(), form.lbaOffset, form.lba).value();
}

// The view is tested first, so the field is looked up only in the descriptor layout.
bool QorAtaRespBuf::isExtended() const { return view_ == View::Descriptor && field("Extended") != 0; }

uint64_t QorAtaRespBuf::getAdditionalLength() const {
  // The other views hold no descriptor, so this getter and the next answer with constants there.
  return view_ == View::Descriptor ? field("Addition Descriptor Code") : 12;
}

uint64_t QorAtaRespBuf::getDescriptorCode() const {
  return view_ == View::Descriptor ? field("Descriptor Code") : kQorAtaReturnDescriptor;
}

bool QorAtaRespBuf::hasRegisters() const {
  switch (view_) {
    // A zeroed FIS has type 0 and so reports no registers.
    case View::Fis: return field("FIS Type") == kFisRegisterDeviceToHost;
    case View::RegisterImage: return true;
    case View::Descriptor:
    case View::Fixed: break;
  }
  return senseRegisters_;
}

bool QorAtaRespBuf::hasFullRegisters() const {
  // For sense data, finding registers is not enough; the set must also have been marked complete.
  // The other two views have no such distinction.
  if (view_ == View::Descriptor || view_ == View::Fixed) return senseRegisters_ && senseComplete_;
  return hasRegisters();
}

void QorAtaRespBuf::print(void* file) { printView(file, *this, view_); }

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
