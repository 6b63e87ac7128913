// The SAS drive family table and the maker-drive test over the Device
// Identification VPD page.
#include "devlib/scsi/qorlib_scsi_model.h"

#include <optional>
#include <string>

#include "devlib/qorlib_layout.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr unsigned short kFeatureUnsupported = 83;

struct ModelRow {
  std::string_view marker;
  _QorDriveModel model;
};

// Searched in this order; the first marker found anywhere in the product
// identification names the family.
constexpr ModelRow kSasModels[] = {
    {"RQ43PHT", QOR_MODEL_SAS_RQ43},     {"RQ44PHT", QOR_MODEL_SAS_RQ44}, {"RQ45PHT", QOR_MODEL_SAS_RQ45_PHT},
    {"RQ45PKT", QOR_MODEL_SAS_RQ45_PKT}, {"RQ46PHT", QOR_MODEL_SAS_RQ46}, {"RQ47PHT", QOR_MODEL_SAS_RQ47},
};

// Device Identification page (SPC): the header, then designation
// descriptors, each a 4-byte header and its designator.
constexpr QorFieldSpec kPageHeader[] = {{"Page length", 2, 2, kQorBigEndian}};
constexpr unsigned kFirstDescriptor = 4;
constexpr unsigned kMinPageLength = 4;
constexpr QorFieldSpec kDescriptorHeader[] = {
    {"Code set", 0, 1, qorBits(0, 3)},
    {"Designator type", 1, 1, qorBits(0, 3)},
    {"Designator length", 3, 1},
};
constexpr unsigned kDesignatorStart = 4;
static_assert(qorLayoutValid(kPageHeader) && qorLayoutValid(kDescriptorHeader));

enum : uint64_t { kCodeSetBinary = 1 };
enum : uint64_t { kTypeEui64 = 2, kTypeNaa = 3, kTypeScsiName = 8 };

// Where each designator carries the company id, by its form.
constexpr QorFieldSpec kEui64Oui[] = {{"OUI", 0, 3, kQorBigEndian}};      // 8 and 12 bytes
constexpr QorFieldSpec kEui64LongOui[] = {{"OUI", 8, 3, kQorBigEndian}};  // 16 bytes
constexpr QorFieldSpec kNaaHeader[] = {{"NAA", 0, 1, qorBits(4, 7)}};
constexpr QorFieldSpec kNaa2Oui[] = {{"OUI", 2, 3, kQorBigEndian}};
constexpr QorFieldSpec kNaaRegisteredOui[] = {{"OUI", 0, 4, qorBits(4, 27) | kQorBigEndian}};  // NAA 5 and 6
constexpr QorFieldSpec kNaaName[] = {{"Prefix", 0, 4, kQorAscii}, {"OUI", 5, 6, kQorAscii}};
constexpr unsigned kMinNameLength = 12;  // "naa." + NAA digit + six OUI digits + more
static_assert(qorLayoutValid(kEui64Oui) && qorLayoutValid(kEui64LongOui) && qorLayoutValid(kNaaHeader));
static_assert(qorLayoutValid(kNaa2Oui) && qorLayoutValid(kNaaRegisteredOui) && qorLayoutValid(kNaaName));

enum : uint64_t { kNaaIeeeExtended = 2, kNaaRegistered = 5, kNaaRegisteredExtended = 6 };

// What one designator says: the maker's (true), another company's (false),
// or nothing about a company (none).
using Verdict = std::optional<bool>;

Verdict makerOui(QorBuffer& designator, QorLayout layout) {
  return QorBufRecord(designator, layout).value("OUI") == kQorMakerOui;
}

Verdict eui64Verdict(QorBuffer& designator) {
  unsigned length = designator.getLength();
  if (length == 8 || length == 12) return makerOui(designator, kEui64Oui);
  if (length == 16) return makerOui(designator, kEui64LongOui);
  return std::nullopt;
}

Verdict naaVerdict(QorBuffer& designator) {
  unsigned length = designator.getLength();
  uint64_t naa = QorBufRecord(designator, kNaaHeader).value("NAA");
  if (naa == kNaaIeeeExtended && length == 8) return makerOui(designator, kNaa2Oui);
  if ((naa == kNaaRegistered && length == 8) || (naa == kNaaRegisteredExtended && length == 16))
    return makerOui(designator, kNaaRegisteredOui);
  return std::nullopt;
}

// An NAA name in text form: the six digits after "naa." and the NAA digit,
// compared as stored.
Verdict nameStringVerdict(QorBuffer& designator) {
  QorBufRecord name(designator, kNaaName);
  if (name.ascField("Prefix") != "naa.") return std::nullopt;
  return name.ascField("OUI") == std::string(kQorMakerOuiText.data());
}

}  // namespace

qor_status_t qorlib_scsi_drive_model(std::string_view productId, _QorDriveModel& model) {
  for (const ModelRow& row : kSasModels) {
    if (productId.find(row.marker) != std::string_view::npos) {
      model = row.model;
      return 0;
    }
  }
  return QOR_LIB_STATUS(kFeatureUnsupported);
}

bool qorlib_scsi_is_maker_drive(QorBuffer& page) {
  uint64_t pageLength = QorBufRecord(page, kPageHeader).value("Page length");
  if (pageLength < kMinPageLength) return false;
  bool nameStringSeen = false;  // only the page's first SCSI name string counts
  for (uint64_t at = kFirstDescriptor; at <= pageLength;) {
    // Windows of the page: a descriptor reaching past the buffer throws code 7.
    QorSubBuffer headerBytes(page, unsigned(at), kDesignatorStart);
    QorBufRecord header(headerBytes, kDescriptorHeader);
    uint64_t type = header.value("Designator type");
    uint64_t length = header.value("Designator length");
    QorSubBuffer designator(page, unsigned(at + kDesignatorStart), unsigned(length));
    Verdict verdict;
    if (type == kTypeEui64) {
      verdict = eui64Verdict(designator);
    } else if (type == kTypeNaa && header.value("Code set") == kCodeSetBinary) {
      verdict = naaVerdict(designator);
    } else if (type == kTypeScsiName && length >= kMinNameLength && !nameStringSeen) {
      nameStringSeen = true;
      verdict = nameStringVerdict(designator);
    }
    if (verdict) return *verdict;
    at += kDesignatorStart + length;
  }
  return false;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
