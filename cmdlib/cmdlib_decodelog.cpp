// The decode-log command.
#include "cmdlib/cmdlib_decodelog.h"

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_logsource.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"

// Turns saved log images into a text report: the constructor maps the model text to an index, and
// execute uses that index to decide whether a second image is needed. It then decodes, judges and
// writes in that order, because each step works on the result of the one before. The getters read
// members that execute fills, so they have something to give only after it has run.
#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr char kFirstImage[] = "_0x01.bin";
constexpr char kSecondImage[] = "_0x20.bin";
constexpr char kImageExtension[] = ".bin";
constexpr unsigned kPathPartSize = 256;

struct FeModel {
  const char* text;
  int index;
  bool twoImages;
};
// Indexes 8 and 9 are the SAS internal-log families; 14-16 continue the
// numbering for families that have no internal-log layout.
constexpr FeModel kFeModels[] = {
    {"RQ43PH", 8, true}, {"RQ44PH", 9, true}, {"PN52TK", 14, false}, {"RQ41PH", 15, false}, {"PN53TK", 16, false},
};

const FeModel* feModel(int index) {
  for (const FeModel& model : kFeModels)
    if (model.index == index) return &model;
  return nullptr;
}

}  // namespace

DezOzuDecodeLog::DezOzuDecodeLog(const char* logPath, const std::string& model)
    : QorDexGenCmd(std::string(), 0, 0, false, false), m_logPath(logPath != nullptr ? logPath : "") {
  // The match is exact and case-sensitive, so "rq43ph" ends in the exception. A constructed object
  // thus holds an index that feModel can find.
  for (const FeModel& known : kFeModels) {
    if (model == known.text) {
      m_model = known.index;
      return;
    }
  }
  raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "model");
}

DezOzuDecodeLog::~DezOzuDecodeLog() = default;

qor_status_t DezOzuDecodeLog::execute() {
  char directory[kPathPartSize] = {}, fileName[kPathPartSize] = {};
  if (qor_status_t status =
          osl_file_split_path(m_logPath.c_str(), directory, sizeof directory, fileName, sizeof fileName))
    return status;
  const FeModel* model = feModel(m_model);
  if (model == nullptr) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  if (readBinFile(m_logPath, m_firstImage) != 0) return QOR_LIB_STATUS(59);
  if (model->twoImages) {
    std::string partner;
    // The partner's name must be worked out before it can be read. A missing partner also ends as
    // 59: the 16 from getPairedBinFile does not reach the caller.
    if (getPairedBinFile(partner) != 0 || readBinFile(partner, m_secondImage) != 0) return QOR_LIB_STATUS(59);
  }
  std::string analysed;
  if (getAnalyzedFileName(fileName, analysed) != 0) return QOR_LIB_STATUS(kCmdFailed);

  QorDevGenData<_QorInternalLogDataTuple> headers;
  // Only the status of this step counts here: images whose headers are refused never reach the
  // decoder.
  if (qor_status_t status = qorlib_scsi_fe_read_header(m_firstImage, unsigned(m_model), &headers, m_secondImage))
    return status;
  if (qor_status_t status = qorlib_scsi_fe_decode_log(m_firstImage, m_model, &m_decoded, m_secondImage)) return status;
  if (qor_status_t status = qorlib_scsi_fe_judge(m_decoded, m_result)) return status;
  return qorlib_scsi_fe_write_report(m_decoded, m_result, analysed.c_str());
}

void DezOzuDecodeLog::getSerialNumber(std::string& serial) const {
  for (const _QorInternalLogDataTuple& part : m_decoded.items) {
    for (const _QorDataItem& item : part.items) {
      if (item.name == "Serial Number") {
        serial = item.text;
        return;
      }
    }
  }
}

qor_status_t DezOzuDecodeLog::getPairedBinFile(std::string& partner) const {
  partner = m_logPath;
  // Without the first image's suffix the given file is its own partner.
  if (size_t at = partner.find(kFirstImage); at != std::string::npos) partner = partner.substr(0, at) + kSecondImage;
  return osl_file_exists(partner.c_str()) == 0 ? 0 : QOR_OSL_STATUS(16);
}

qor_status_t DezOzuDecodeLog::getAnalyzedFileName(const std::string& fileName, std::string& analysed) const {
  // The longer suffix is tried first, so "a_0x01.bin" and "a.bin" both give "a"; searching for
  // ".bin" alone would leave "a_0x01" for the first.
  size_t at = fileName.find(kFirstImage);
  if (at == std::string::npos) at = fileName.find(kImageExtension);
  if (at == std::string::npos) return QOR_LIB_STATUS(kCmdFailed);
  analysed = fileName.substr(0, at);
  return 0;
}

qor_status_t DezOzuDecodeLog::readBinFile(const std::string& path, QorLogBuffer& image) const {
  return cmdlib_read_whole_file(path, image);
}

}  // namespace QordexCmdlib
