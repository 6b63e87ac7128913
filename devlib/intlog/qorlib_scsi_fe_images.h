// The objects over saved FE log images: the 64-byte image header with its
// family signature, and the FE log of each layout, which holds a copy of
// its image bytes (both images one after the other for the two-image
// layout) and the eight sub-logs viewing that copy.
#pragma once

#include <memory>
#include <string>

#include "devlib/intlog/qorlib_scsi_fe_sublogs.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// A view of the image header (bytes 0-63 of its parent, or a given range)
// with its "FE Header catagory" word. Throws code 7 when it does not fit.
class QorSasFELogHeaderData : public QorSubBuffer {
 public:
  explicit QorSasFELogHeaderData(QorBuffer* parent);
  QorSasFELogHeaderData(QorBuffer& parent, unsigned offset, unsigned length);
  ~QorSasFELogHeaderData() override;
  void print(void* out) override;
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

 protected:
  QorBufRecord fields(QorLayout layout) const;
};

// The header with its 64-bit big-endian signature under headerName.
class QorSasFEHeader : public QorSasFELogHeaderData {
 public:
  QorSasFEHeader(QorBuffer* parent, const std::string& headerName);
  void print(void* out) override;
  // The title " Header " and the signature.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  uint64_t signature() const;

 private:
  std::string headerName_;
};

// A copy of one image and its header. Throws code 6 for an empty image, 7
// for one shorter than the header.
class QorSasFELogHeader : public QorLogBuffer {
 public:
  QorSasFELogHeader(QorLogBuffer& image, const std::string& headerName);
  ~QorSasFELogHeader() override;
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items);
  const QorSasFEHeader& header() const { return header_; }

 private:
  QorSasFEHeader header_;
};

// An FE log of layout L: a little-endian buffer holding the images, a view
// of each image, and the sub-logs in the order they print and fill items.
// Throws code 7 when an image is too short for a sub-log it holds.
template <const QorSasFeLayout& L>
class QorSasFELog : public QorLogBuffer {
 public:
  ~QorSasFELog() override;
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items);

  QorSasDriveInfo<L>& driveInfo() { return driveInfo_; }
  QorSasFESenseLog<L>& sense() { return sense_; }
  QorSasFEBmsLog<L>& bms() { return bms_; }
  QorSasSelfTestLog<L>& selfTest() { return selfTest_; }

 protected:
  // second is null for the one-image layout.
  QorSasFELog(const QorBuffer& first, const QorBuffer* second);

 private:
  QorBuffer& imageOf(QorSasFeImage image);

  std::unique_ptr<QorSubBuffer> first_, second_;
  QorSasDriveInfo<L> driveInfo_;
  QorSasFESenseLog<L> sense_;
  QorSasFEBmsLog<L> bms_;
  QorSasSelfTestLog<L> selfTest_;
  QorSasSmartTripLog<L> smartTrip_;
  QorSasGList<L> gList_;
  QorSasFmtLog<L> environment_;
  QorSasFactoryLog<L> factory_;
};

// The FE log of the RQ43 and RQ44 families: two images.
class QorSasFELogRQ43RQ44 : public QorSasFELog<kQorSasFeLayoutRQ43RQ44> {
 public:
  QorSasFELogRQ43RQ44(QorBuffer& firstImage, QorLogBuffer& secondImage);
};

// The FE log of the PN52TK, PN53TK and RQ41 families: one image.
class QorSasFELogPN52TKBarlokR : public QorSasFELog<kQorSasFeLayoutPN52TKBarlokR> {
 public:
  explicit QorSasFELogPN52TKBarlokR(QorBuffer& image);
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
