// The mode parameter header and the block descriptor views.
#include "devlib/scsi/qorlib_scsi_mode_hdr.h"

#include "osl/qor_status.h"

// Gives typed access to the mode parameter header and the first block descriptor without copying
// their fields into members. The command size picks the header's length and field table, and also
// the offset at which a descriptor begins. Each view builds its parameter list over its own bytes,
// and the getters look fields up there by mnemonic.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

// The size is checked here because qorModeHeaderLength answers 8 for anything but 6, which would
// let an unsupported size pass as the 10-byte form.
unsigned headerLengthOf(int modeCmdSize) {
  if (modeCmdSize != kModeCmd6 && modeCmdSize != kModeCmd10) throw qor_status_t(QOR_LIB_STATUS(35));
  return qorModeHeaderLength(modeCmdSize);
}

QorModeParamTable headerTableOf(int modeCmdSize) {
  return modeCmdSize == kModeCmd6 ? QorModeParamTable(kModeHeader6) : QorModeParamTable(kModeHeader10);
}

}  // namespace

// The base is initialized first, so a bad size throws before the field table is chosen, and
// getBuffer() is valid when params_ takes it. That pointer is taken once, so the header must be
// rebuilt if the parent's bytes move.
QorScsiModeHdr::QorScsiModeHdr(QorBuffer* parent, int modeCmdSize)
    : QorSubBuffer(parent, 0, headerLengthOf(modeCmdSize)),
      modeCmdSize_(modeCmdSize),
      params_(getBuffer(), getLength(), headerTableOf(modeCmdSize)) {}

QorScsiModeHdr::QorScsiModeHdr(QorBuffer& parent, int modeCmdSize) : QorScsiModeHdr(&parent, modeCmdSize) {}

uint64_t QorScsiModeHdr::getModeDataLength() const { return params_.param("MODELEN").value(); }
uint64_t QorScsiModeHdr::getMediumType() const { return params_.param("MTYPE").value(); }
bool QorScsiModeHdr::isWriteProtected() const { return params_.param("W_PROT").value() != 0; }
bool QorScsiModeHdr::isDpoFuaSupported() const { return params_.param("DPO_FUA").value() != 0; }
// The size test must come first: the 6-byte table has no LLBA field, and looking it up would fail
// with code 3.
bool QorScsiModeHdr::isLongLba() const { return modeCmdSize_ != kModeCmd6 && params_.param("LLBA").value() != 0; }
uint64_t QorScsiModeHdr::getBlockDescLength() const { return params_.param("BDL").value(); }

void QorScsiModeHdr::getModeItems(std::vector<_QorModeItem>& items) const { params_.appendReadOnlyItems(items); }

uint64_t QorScsiModeHdr::getTotalLength() const {
  const QorModeParam& length = params_.param("MODELEN");
  // The high bit gives the width of the length field: 7 / 8 + 1 is 1 byte, 15 / 8 + 1 is 2. A
  // stored length of 11 thus means 12 bytes in the 6-byte form and 13 in the 10-byte form.
  return getModeDataLength() + length.getHighBit() / 8u + 1u;
}

// The descriptor starts at offset 4 or 8. The size is not checked here, so any value but 6 selects
// offset 8.
QorScsiModeBlkDesc::QorScsiModeBlkDesc(QorBuffer* parent, int modeCmdSize, unsigned length, QorModeParamTable table)
    : QorSubBuffer(parent, qorModeHeaderLength(modeCmdSize), length), params_(getBuffer(), getLength(), table) {}

uint64_t QorScsiModeBlkDesc::getNumberOfBlocks() const { return params_.param("NLB").value(); }
uint64_t QorScsiModeBlkDesc::getBlockLength() const { return params_.param("LBL").value(); }
void QorScsiModeBlkDesc::getModeItems(std::vector<_QorModeItem>& items) const { params_.appendItems(items); }

QorScsiModeBlkDescShortLba::QorScsiModeBlkDescShortLba(QorBuffer* parent, int modeCmdSize)
    : QorScsiModeBlkDesc(parent, modeCmdSize, kLength, kShortBlockDesc) {}

// The length must cover the table: the block length field takes bytes 12-15, the last of the 16.
QorScsiModeBlkDescLongLba::QorScsiModeBlkDescLongLba(QorBuffer* parent, int modeCmdSize)
    : QorScsiModeBlkDesc(parent, modeCmdSize, kLength, kLongBlockDesc) {}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
