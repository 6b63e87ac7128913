/*
 * Checks two decisions made from a drive's inquiry data: which model a product text stands for,
 * and whether the drive is the maker's own, judged by the company number (OUI) in its Device
 * Identification page. The pages are built in layers: small helpers make the body of one kind of
 * name, designator puts the 4-byte descriptor header before it, and page joins descriptors behind
 * a page header. isMaker then hands the bytes to the library. The order of descriptors within a
 * page matters, as the first one that yields a company settles the answer.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/scsi/qorlib_scsi_model.h"
#include "testutil/buffer_bytes.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;
using qortest::thrownLibCode;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kOtherOui = 0x123456;
// The rows that expect false rely on this number being foreign; if the two were equal they would
// test nothing.
static_assert(kOtherOui != kQorMakerOui);

// The body length goes into one byte, so a body can have at most 255 bytes.
Bytes designator(uint8_t codeSet, uint8_t type, const Bytes& body) {
  Bytes d{codeSet, type, 0x00, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// An NAA name whose OUI follows the NAA nibble, as NAA 5 (registered, 8
// bytes) and NAA 6 (registered extended, 16 bytes) carry it.
Bytes naaName(unsigned naa, uint32_t oui, unsigned length) {
  // The NAA digit takes the top 4 bits, the OUI the next 24 and a fixed serial the low 36. NAA 5
  // with 0x123456 gives 0x5123456123456789. The loop below writes eight bytes, so length must be
  // at least 8; what follows stays 0xAA.
  uint64_t name = uint64_t(naa) << 60 | uint64_t(oui) << 36 | 0x123456789ull;
  Bytes b(length, 0xAA);
  for (unsigned i = 0; i < 8; ++i) b[i] = uint8_t(name >> (56 - 8 * i));
  return designator(0x01, 0x03, b);
}
Bytes naa5(uint32_t oui) { return naaName(5, oui, 8); }
// The descriptor is taken by value, so the caller's bytes stay as they were.
Bytes inCodeSet(Bytes descriptor, uint8_t codeSet) {
  descriptor[0] = codeSet;
  return descriptor;
}
// NAA 2 (IEEE extended): the OUI in designator bytes 2-4.
Bytes naa2(uint32_t oui) {
  return designator(0x01, 0x03, {0x20, 0x00, uint8_t(oui >> 16), uint8_t(oui >> 8), uint8_t(oui), 1, 2, 3});
}
// EUI-64 of 8, 12 or 16 bytes: the OUI in bytes 0-2, or 8-10 for 16 bytes.
Bytes eui64(uint32_t oui, unsigned length) {
  // The filler 0x77 is not zero, so an OUI read from the wrong offset does not look like an empty
  // one.
  Bytes b(length, 0x77);
  unsigned at = length == 16 ? 8 : 0;
  b[at] = uint8_t(oui >> 16);
  b[at + 1] = uint8_t(oui >> 8);
  b[at + 2] = uint8_t(oui);
  return designator(0x01, 0x02, b);
}
Bytes scsiName(const std::string& text) { return designator(0x03, 0x08, Bytes(text.begin(), text.end())); }
std::string makerText() { return kQorMakerOuiText.data(); }
Bytes t10VendorId() { return designator(0x02, 0x01, {'M', 'A', 'K', 'E', 'R', ' ', ' ', ' ', 'X'}); }
// Both header bytes carry bits above the code set (1) and the type (4), so code that reads them
// must mask the low half.
Bytes targetPort() { return designator(0x61, 0x94, {0, 0, 0, 1}); }

// A Device Identification page with the descriptors; pageLength < 0: their
// total length.
Bytes page(std::vector<Bytes> descriptors, int pageLength = -1) {
  Bytes p{0x00, 0x83, 0x00, 0x00};
  for (const Bytes& d : descriptors) p.insert(p.end(), d.begin(), d.end());
  // A given length may be smaller than the descriptors that follow. With 3, not even one 4-byte
  // descriptor header fits, and the name behind it must be ignored.
  unsigned length = pageLength < 0 ? unsigned(p.size() - 4) : unsigned(pageLength);
  p[2] = uint8_t(length >> 8);
  p[3] = uint8_t(length);
  return p;
}

bool isMaker(const Bytes& bytes) {
  QorBuffer buffer = QorTest::bufferOf(bytes, QOR_BIG_ENDIAN, 512);
  return qorlib_scsi_is_maker_drive(buffer);
}

}  // namespace

TEST(ScsiDriveModel, TableOrderDecidesAndUnknownModelsAreUnsupported) {
  struct Case {
    const char* product;
    int model;  // -1: code 83
  };
  const Case kCases[] = {
      {"RQ45PKT1200     ", QOR_MODEL_SAS_RQ45_PKT},
      {"RQ45PHT1200", QOR_MODEL_SAS_RQ45_PHT},
      {"X RQ44PHT RQ43PHT", QOR_MODEL_SAS_RQ43},  // the earlier row wins, not the earlier text
      {"RQ47PHT", QOR_MODEL_SAS_RQ47},
      {"RQ46PH", -1},
      {"RQ44THT800", -1},  // a SATA family
      {"", -1},
  };
  for (const Case& c : kCases) {
    // Preset to a SATA model that no row expects, so a failed lookup that still writes its output
    // is noticed.
    _QorDriveModel model = QOR_MODEL_SATA_RQ41;
    qor_status_t status = qorlib_scsi_drive_model(c.product, model);
    if (c.model < 0) {
      EXPECT_EQ(libCode(status), 83) << c.product;
      EXPECT_EQ(model, QOR_MODEL_SATA_RQ41) << c.product;
    } else {
      EXPECT_EQ(status, 0u) << c.product;
      EXPECT_EQ(int(model), c.model) << c.product;
    }
  }
}

TEST(ScsiMakerDrive, MakerOuiTextIsSixUpperCaseDigits) {
  char expected[8];
  // The OUI exists as a number and as text, because SCSI names are compared as text. This ties the
  // two together, so one cannot be changed alone.
  std::snprintf(expected, sizeof expected, "%06X", unsigned(kQorMakerOui));
  EXPECT_EQ(makerText(), expected);
}

TEST(ScsiMakerDrive, FirstDescriptorWithACompanyDecides) {
  std::string lower = makerText();
  // tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    Bytes page;
    bool maker;
  };
  // In the "has no OUI" rows a malformed name of the other company stands before a valid one of
  // the maker. The result true shows that the malformed one was passed over; had it counted, the
  // answer would be false.
  const Case kCases[] = {
      {"NAA 5 of the maker", page({naa5(kQorMakerOui)}), true},
      {"NAA 5 of another company first", page({naa5(kOtherOui), naa5(kQorMakerOui)}), false},
      {"no company descriptor", page({t10VendorId(), targetPort()}), false},
      {"company after others", page({t10VendorId(), targetPort(), naa5(kQorMakerOui)}), true},
      {"page length 3", page({naa5(kQorMakerOui)}, 3), false},
      {"empty page", page({}), false},
      {"NAA 6", page({naaName(6, kQorMakerOui, 16)}), true},
      {"NAA 2", page({naa2(kQorMakerOui)}), true},
      {"NAA 5 in ASCII code set has no OUI", page({inCodeSet(naa5(kOtherOui), 0x02), naa5(kQorMakerOui)}),
       true},
      {"NAA 5 of 16 bytes has no OUI", page({naaName(5, kOtherOui, 16), naa5(kQorMakerOui)}), true},
      {"NAA 6 of 8 bytes has no OUI", page({naaName(6, kOtherOui, 8), naa5(kQorMakerOui)}), true},
      {"EUI-64 of 8 bytes", page({eui64(kQorMakerOui, 8)}), true},
      {"EUI-64 of 12 bytes", page({eui64(kQorMakerOui, 12)}), true},
      {"EUI-64 of 16 bytes", page({eui64(kQorMakerOui, 16)}), true},
      {"EUI-64 of 10 bytes has no OUI", page({eui64(kOtherOui, 10), naa5(kQorMakerOui)}), true},
      {"SCSI name of the maker", page({scsiName("naa.5" + makerText() + "123456789")}), true},
      {"SCSI name compared as stored", page({scsiName("naa.5" + lower + "123456789")}), lower == makerText()},
      {"SCSI name too short", page({scsiName("naa.5" + makerText()), naa5(kOtherOui)}), false},
      {"only the first SCSI name counts",
       page({scsiName("iqn.2001-04.com.example"), scsiName("naa.5" + makerText() + "123456789")}), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(isMaker(c.page), c.maker) << c.name;
}

TEST(ScsiMakerDrive, DescriptorPastTheBufferIsOutOfBound) {
  Bytes bytes = page({naa5(kQorMakerOui)});
  QorBuffer shortPage = QorTest::bufferOf(Bytes(bytes.begin(), bytes.begin() + 10), QOR_BIG_ENDIAN);
  // The page claims 12 bytes, the 4-byte descriptor header and 8 bytes of name, but only 6 remain
  // after the page header. The read past them throws code 7 instead of answering false.
  shortPage[3] = 12;
  EXPECT_EQ(thrownLibCode([&] { qorlib_scsi_is_maker_drive(shortPage); }), 7);
}
