// The Error Log section of the SATA internal log (the oldest families'
// Area 1): 64 sectors of 512 bytes, each laid out as a page of the ATA
// extended comprehensive SMART error log (four 124-byte error data
// structures). Of each sector only the most recent error is reported: the
// sense key and the additional sense code the drive stored with it. The
// data structures are the ATA error log's own views.
#pragma once

#include <array>
#include <memory>

#include "devlib/ata/qorlib_ata_errlog.h"
#include "devlib/ata/qorlib_ata_logview.h"
#include "devlib/intlog/qorlib_intlog_section.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// Sector i of an Error Log: bytes i x 512 to i x 512 + 511 of its parent,
// read through the extended error log's page fields.
class QorAtaArea1ErrorLogSector : public QorAtaLogView {
 public:
  static constexpr unsigned kLength = kQorAtaLogPageLength;

  // Throws code 7 when the sector does not fit the parent.
  QorAtaArea1ErrorLogSector(QorBuffer* parent, unsigned i);
  QorAtaArea1ErrorLogSector(QorBuffer& parent, unsigned i);
  ~QorAtaArea1ErrorLogSector() override;

  // Nothing when "Error Log Index" is 0; else an empty line and the "Key"
  // and "ASC" lines of the most recent data structure.
  void print(void* out) override;
  // Nothing when "Error Log Index" is 0; else "Sector [i] : Key" and
  // "Sector [i] : ASC".
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

  // Data structure n, 1-4; code 7 outside.
  QorAtaExtComprSmartErrLogDs* getDataStructure(unsigned char n) const;
  // The most recent data structure: "Error Log Index" modulo 4, 0 read as
  // 4; 0 when the index is 0 (no error logged).
  unsigned mostRecent() const;
  unsigned getSectorNumber() const { return number_; }

 private:
  std::array<std::unique_ptr<QorAtaExtComprSmartErrLogDs>, kQorAtaExtComprErrDsPerPage> structures_;
  unsigned number_;
};

class QorAtaArea1ErrorLog : public QorAtaArea1DataRQ44 {
 public:
  static constexpr unsigned kSectorCount = 64;
  static constexpr unsigned kLength = kSectorCount * QorAtaArea1ErrorLogSector::kLength;  // 8000h

  // The kLength bytes at offset of parent and their 64 sectors. Throws code
  // 7 when they do not fit the parent, code 8 when a sector cannot be
  // allocated.
  QorAtaArea1ErrorLog(QorBuffer* parent, unsigned offset);
  QorAtaArea1ErrorLog(QorBuffer& parent, unsigned offset);
  ~QorAtaArea1ErrorLog() override;

  // "Error Logs", every sector's lines, then an empty line.
  void print(void* out) override;
  // "Error Log", then every sector's items.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  // Sector i, below 64; code 7 otherwise.
  QorAtaArea1ErrorLogSector* getSector(unsigned char i) const;

 private:
  std::array<std::unique_ptr<QorAtaArea1ErrorLogSector>, kSectorCount> sectors_;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
