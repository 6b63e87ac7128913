// Short texts a drive reports.
#include "cmdlib/cmdlib_devtext.h"

#include <utility>

namespace QordexCmdlib {

// Fetches short texts from the drive: execute asks the device and stores the answer in the object,
// and the getters copy what is stored. They return 0 whatever execute came to, so the caller has
// to check execute's own status; before it, the texts are empty.
QorDexCsvSenseData::QorDexCsvSenseData(std::string deviceId) : QorDexCmd(std::move(deviceId), 0, 0, false, false) {}

qor_status_t QorDexCsvSenseData::execute() { return m_device->getCsvSenseData(m_text); }

qor_status_t QorDexCsvSenseData::getErrSenseCode(std::string& text) const {
  text = m_text;
  return 0;
}

QorDexCustomerPartNumberAndRev::QorDexCustomerPartNumberAndRev(std::string deviceId)
    : QorDexCmd(std::move(deviceId), 0, 0, false, false) {}

qor_status_t QorDexCustomerPartNumberAndRev::execute() {
  return m_device->getCustomerPartNumberAndRev(m_partNumber, m_revision);
}

qor_status_t QorDexCustomerPartNumberAndRev::getCustomerPartNumberAndRev(std::string& partNumber,
                                                                         std::string& revision) const {
  partNumber = m_partNumber;
  revision = m_revision;
  return 0;
}

}  // namespace QordexCmdlib
