// The mode parameter header and the first block descriptor of mode data, as
// views over the mode buffer that holds them.
//
// The header has two forms, one per mode command size: 4 bytes for MODE
// SENSE(6)/SELECT(6), 8 bytes for the 10-byte commands. Block descriptors
// follow it, in the short (8-byte) form unless the 10-byte header says long
// LBA, when they are 16 bytes long.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/scsi/qorlib_scsi_mode_param.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

constexpr int kModeCmd6 = 6;
constexpr int kModeCmd10 = 10;

inline constexpr QorModeParamSpec kModeHeader6[] = {
    {"Mode Data Length", "MODELEN", 0, 0, 7},
    {"Medium Type", "MTYPE", 1, 0, 7},
    {"Write Protected", "W_PROT", 2, 7, 7},
    {"DPO and FUA supported", "DPO_FUA", 2, 4, 4},
    {"Block Descriptor Length", "BDL", 3, 0, 7},
};
inline constexpr QorModeParamSpec kModeHeader10[] = {
    {"Mode Data Length", "MODELEN", 0, 0, 15},
    {"Medium Type", "MTYPE", 2, 0, 7},
    {"Write Protected", "W_PROT", 3, 7, 7},
    {"DPO and FUA supported", "DPO_FUA", 3, 4, 4},
    {"Long LBA", "LLBA", 4, 0, 0},
    {"Block Descriptor Length", "BDL", 6, 0, 15},
};
static_assert(qorModeParamsValid(kModeHeader6) && qorModeParamsValid(kModeHeader10));

// The logical block length of the short descriptor is bytes 5-7 (byte 4 is
// reserved).
inline constexpr QorModeParamSpec kShortBlockDesc[] = {
    {"Number of logical blocks", "NLB", 0, 0, 31},
    {"Logical block length", "LBL", 5, 0, 23},
};
inline constexpr QorModeParamSpec kLongBlockDesc[] = {
    {"Number of logical blocks", "NLB", 0, 0, 63},
    {"Logical block length", "LBL", 12, 0, 31},
};
static_assert(qorModeParamsValid(kShortBlockDesc) && qorModeParamsValid(kLongBlockDesc));

// The header's length in a form: 4 for the 6-byte commands, 8 otherwise.
constexpr unsigned qorModeHeaderLength(int modeCmdSize) { return modeCmdSize == kModeCmd6 ? 4u : 8u; }

class QorScsiModeHdr : public QorSubBuffer {
 public:
  // The header at offset 0 of parent in the form of modeCmdSize (6 or 10,
  // else code 35); code 7 when parent is shorter than the header.
  QorScsiModeHdr(QorBuffer* parent, int modeCmdSize);
  QorScsiModeHdr(QorBuffer& parent, int modeCmdSize);
  ~QorScsiModeHdr() override = default;

  virtual uint64_t getModeDataLength() const;
  virtual uint64_t getMediumType() const;
  virtual bool isWriteProtected() const;
  virtual bool isDpoFuaSupported() const;
  // Always false in the 6-byte form.
  virtual bool isLongLba() const;
  virtual uint64_t getBlockDescLength() const;
  // The header's fields as read-only items, in table order.
  virtual void getModeItems(std::vector<_QorModeItem>& items) const;

  int getModeSize() const { return modeCmdSize_; }
  // The length of the whole mode data as the header reports it: the mode
  // data length plus the bytes of the length field itself.
  uint64_t getTotalLength() const;
  // The field of that mnemonic (code 3 for an unknown one).
  QorModeParam& param(std::string_view mnemonic) { return params_.param(mnemonic); }

 private:
  int modeCmdSize_;
  QorModeParamList params_;
};

class QorScsiModeBlkDesc : public QorSubBuffer {
 public:
  ~QorScsiModeBlkDesc() override = default;

  virtual uint64_t getNumberOfBlocks() const;
  virtual uint64_t getBlockLength() const;
  // "Number of logical blocks" and "Logical block length" with their masks.
  virtual void getModeItems(std::vector<_QorModeItem>& items) const;

  QorModeParam& param(std::string_view mnemonic) { return params_.param(mnemonic); }

 protected:
  // length bytes right after the header of the form of modeCmdSize; code 7
  // when they do not fit in parent.
  QorScsiModeBlkDesc(QorBuffer* parent, int modeCmdSize, unsigned length, QorModeParamTable table);

 private:
  QorModeParamList params_;
};

class QorScsiModeBlkDescShortLba : public QorScsiModeBlkDesc {
 public:
  static constexpr unsigned kLength = 8;
  QorScsiModeBlkDescShortLba(QorBuffer* parent, int modeCmdSize);
  QorScsiModeBlkDescShortLba(QorBuffer& parent, int modeCmdSize) : QorScsiModeBlkDescShortLba(&parent, modeCmdSize) {}
};

class QorScsiModeBlkDescLongLba : public QorScsiModeBlkDesc {
 public:
  static constexpr unsigned kLength = 16;
  QorScsiModeBlkDescLongLba(QorBuffer* parent, int modeCmdSize);
  QorScsiModeBlkDescLongLba(QorBuffer& parent, int modeCmdSize) : QorScsiModeBlkDescLongLba(&parent, modeCmdSize) {}
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
