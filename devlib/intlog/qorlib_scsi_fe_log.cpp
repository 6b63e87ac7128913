// The FE log's header check and decoding.
#include "devlib/intlog/qorlib_scsi_fe_log.h"

#include <memory>

#include "devlib/intlog/qorlib_scsi_fe_images.h"
#include "devlib/qorlib_guard.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

namespace {

using namespace DezozuDevlibScsi::DezozuDevlibScsiInternal;

// The model codes of the FE log's families.
constexpr unsigned kRQ43 = 8, kRQ44 = 9, kPN52TK = 14, kRQ41 = 15, kPN53TK = 16;

bool isTwoImageFamily(unsigned model) { return model == kRQ43 || model == kRQ44; }
bool isOneImageFamily(unsigned model) { return model == kPN52TK || model == kRQ41 || model == kPN53TK; }

// The signature the first image of a family must carry; false when the
// family's images carry none that is checked (PN53TK).
bool firstSignatureOf(unsigned model, uint64_t& signature) {
  if (isTwoImageFamily(model)) signature = 0x010CD8D4010CD8D0ull;
  else if (model == kPN52TK || model == kRQ41) signature = 0x0143E1700143E16Cull;
  else return false;
  return true;
}
constexpr uint64_t kSecondSignature = 0x209678B4209678B0ull;

qor_status_t failedStatus(QorGuardFailure failure) {
  return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? 8 : 1);
}

// Reads the header of image as headerName, appends its tuple to headers
// and answers code 3 when an item of that name in any tuple so far does
// not carry signature.
qor_status_t checkHeader(QorLogBuffer& image, const std::string& headerName, bool checked, uint64_t signature,
                         QorDevGenData<_QorInternalLogDataTuple>& headers) {
  QorSasFELogHeader header(image, headerName);
  QorDevGenData<_QorDataItem> items;
  header.fillItems(items);
  headers.addItem(_QorInternalLogDataTuple{"FE Header", std::move(items.items)});
  if (!checked) return 0;
  qor_status_t status = 0;
  for (const auto& tuple : headers.items)
    for (const auto& item : tuple.items)
      if (item.name == headerName && item.value != signature) status = QOR_LIB_STATUS(3);
  return status;
}

}  // namespace

qor_status_t qorlib_scsi_fe_read_header(QorLogBuffer& firstImage, unsigned model,
                                        QorDevGenData<_QorInternalLogDataTuple>* headers,
                                        QorLogBuffer& secondImage) {
  if (headers == nullptr) return QOR_LIB_STATUS(25);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        uint64_t signature = 0;
        bool checked = firstSignatureOf(model, signature);
        qor_status_t status = checkHeader(firstImage, "Header1", checked, signature, *headers);
        if (isTwoImageFamily(model)) {
          if (qor_status_t second = checkHeader(secondImage, "Header2", true, kSecondSignature, *headers))
            status = second;
        }
        return status;
      },
      failedStatus);
}

qor_status_t qorlib_scsi_fe_decode_log(QorLogBuffer& firstImage, int model,
                                       QorDevGenData<_QorInternalLogDataTuple>* decoded,
                                       QorLogBuffer& secondImage) {
  if (decoded == nullptr) return QOR_LIB_STATUS(25);
  if (model < 0 || (!isTwoImageFamily(unsigned(model)) && !isOneImageFamily(unsigned(model))))
    return QOR_LIB_STATUS(83);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorDevGenData<_QorDataItem> items;
        if (isTwoImageFamily(unsigned(model))) {
          QorSasFELogRQ43RQ44 log(firstImage, secondImage);
          log.fillItems(items);
        } else {
          QorSasFELogPN52TKBarlokR log(firstImage);
          log.fillItems(items);
        }
        decoded->addItem(_QorInternalLogDataTuple{"FE log file", std::move(items.items)});
        return 0;
      },
      failedStatus);
}

}  // namespace DezozuDevlib
