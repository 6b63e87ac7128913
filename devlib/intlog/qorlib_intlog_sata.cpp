// The SATA internal-log splitter and the internal status header page. The
// Area 1 section layouts are not there yet, so after the plain log is made
// every decode answers "Feature unsupported".
#include "devlib/intlog/qorlib_intlog_sata.h"

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/qorlib_guard.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib {

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {
constexpr unsigned kPage = 512;
}

QorAtaIntStatusHdrLog::QorAtaIntStatusHdrLog()
    : QorLogBuffer(kPage, QOR_LITTLE_ENDIAN, kQorAtaInternalStatusLog, 0, "") {}

QorAtaIntStatusHdrLog::QorAtaIntStatusHdrLog(const QorLogBuffer& source) : QorAtaIntStatusHdrLog() {
  if (source.getLength() < kPage) throw qor_status_t(QOR_LIB_STATUS(7));
  if (qor_status_t status = copyData(source.getBuffer(), kPage, 0)) throw status;
}

uint64_t QorAtaIntStatusHdrLog::value(std::string_view name) const {
  return QorBufRecord(const_cast<QorAtaIntStatusHdrLog&>(*this), kQorAtaIntStatusHdrLayout).value(name);
}

QorSubBuffer QorAtaIntStatusHdrLog::reasonIdentifier() {
  return QorSubBuffer(*this, kQorAtaIntStatusReasonOffset, kQorAtaIntStatusReasonLength);
}

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

namespace {

constexpr unsigned kPage = 512;
constexpr unsigned kArea1Word = 8;
constexpr unsigned kArea2Word = 10;
constexpr unsigned short kFailed = 1;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kNotDeciphered = 193;

qor_status_t failedStatus(QorGuardFailure failure) {
  return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? 8 : kFailed);
}

}  // namespace

qor_status_t qorlib_sata_plain_internal_log(const QorBuffer& raw, unsigned model, bool decipher, QorLogBuffer& plain) {
  using namespace DezozuDevlibSata;
  if (model > QOR_MODEL_SATA_RQ47) return QOR_LIB_STATUS(kUnsupported);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (raw.getLength() == 0) return QOR_LIB_STATUS(6);
        if (qor_status_t status = plain.resize(raw.getLength())) return status;
        plain.setEndianess(QOR_LITTLE_ENDIAN);
        plain.setIdentification(kQorAtaInternalStatusLog, 0, "");
        if (qor_status_t status = plain.copyData(raw.getBuffer(), raw.getLength(), 0)) return status;
        if (!decipher) return 0;
        bool pagesOk = qorlib_sata_intlog_check_pages(plain);
        if (model <= QOR_MODEL_SATA_RQ42) {
          if (plain.getLength() > kArea2Word + 1) ++plain[kArea2Word + 1];
        } else if (pagesOk) {
          plain[kArea1Word] = plain[kArea2Word];
          plain[kArea1Word + 1] = plain[kArea2Word + 1];
          plain[kArea2Word] = 0;
          plain[kArea2Word + 1] = 0;
        }
        if (qorlib_sata_decipher_log(plain.getBuffer(), plain.getLength()) != 0)
          return QOR_LIB_STATUS(kNotDeciphered);
        return 0;
      },
      failedStatus);
}

qor_status_t qorlib_sata_parse_internal_log(QorLogBuffer& log, uint8_t model, QorDevGenData<_QorInternalLogDataTuple>&,
                                            bool decipher, int32_t, DezozuDevlibSata::QorSataDev*) {
  QorLogBuffer plain;
  if (qor_status_t status = qorlib_sata_plain_internal_log(log, model, decipher, plain)) return status;
  return QOR_LIB_STATUS(kUnsupported);
}

}  // namespace DezozuDevlib
