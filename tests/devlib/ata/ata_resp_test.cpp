// ATA completions: the registers read from descriptor and fixed-format sense
// data, a Register Device-to-Host FIS and the native register image, built
// byte by byte from SAT, SPC and SATA.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_resp.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

using Bytes = std::vector<unsigned char>;
using View = QorAtaRespBuf::View;

// An empty vector leaves the buffer default-constructed, which is how the table expresses a
// completion that brought no sense data.
QorBuffer bufferOf(Bytes bytes) {
  QorBuffer b;
  if (!bytes.empty()) b.setBuffer(bytes.data(), unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
  return b;
}

// Expected register values, all widened to 64 bits so that an 8-bit status and a 48-bit LBA fit
// one shape. A register the response does not carry is expected as 0.
struct Registers {
  uint64_t status, error, count, lba, device;
};

// One completion: the transport and the raw bytes go in, the chosen view and the registers come
// out. Since a missing register also reads as 0, only full tells a real zero from one that was
// never delivered.
struct RespCase {
  const char* name;
  osl_bus_type transport;
  Bytes response;
  View view;
  Registers regs;
  bool full;  // every bit of the answer present
};

// Descriptor sense 72h with the ATA Status Return descriptor at byte 8.
Bytes descriptorSense(const Bytes& descriptor) {
  // Byte 7 of the header is the additional sense length, here the size of all descriptors
  // together: 14 for a lone status return descriptor, 26 when a 12-byte descriptor precedes it. It
  // is one byte, so the argument must stay within 255 bytes.
  Bytes s(8 + descriptor.size());
  const unsigned char header[] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, uint8_t(descriptor.size())};
  std::copy(std::begin(header), std::end(header), s.begin());
  std::copy(descriptor.begin(), descriptor.end(), s.begin() + 8);
  return s;
}

// SAT interleaves the LBA in the descriptor: 04 01 05 02 06 03 holds bits 31:24, 7:0, 39:32, 15:8,
// 47:40 and 23:16, giving 0x060504030201. Fixed sense has error, status, device and count in bytes
// 3 to 6 and LBA 23:0 in bytes 9 to 11, so 10 32 54 gives 0x543210. Flags A0h in byte 8 leave
// those values as they are but make the answer incomplete. In the register image 67 01 45 00 23 00
// pairs each low LBA byte with its high one: 0x67 is bits 7:0 and 0x01 bits 31:24, giving
// 0x1234567.
const RespCase kCases[] = {
    {"descriptor sense",
     OSL_BUS_SAS,
     descriptorSense({0x09, 0x0C, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0x51}),
     View::Descriptor,
     {0x51, 0x04, 1, 0, 0x40},
     true},
    {"descriptor sense, 48-bit registers in SAT order",
     OSL_BUS_USB,
     descriptorSense({0x09, 0x0C, 0x01, 0x00, 0x12, 0x34, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0xE0, 0x50}),
     View::Descriptor,
     {0x50, 0, 0x1234, 0x060504030201, 0xE0},
     true},
    {"fixed sense: 24 LBA bits of a 28-bit answer",
     OSL_BUS_SAS,
     {0x70, 0, 0x01, 0x00, 0x50, 0x40, 0x07, 0x0A, 0x00, 0x10, 0x32, 0x54, 0, 0x1D, 0, 0, 0, 0},
     View::Fixed,
     {0x50, 0, 7, 0x543210, 0x40},
     true},
    {"fixed sense: a 48-bit answer whose LBA 47:24 is not zero",
     OSL_BUS_SAS,
     {0x70, 0, 0x01, 0x00, 0x50, 0x40, 0x07, 0x0A, 0xA0, 0x10, 0x32, 0x54, 0, 0x1D, 0, 0, 0, 0},
     View::Fixed,
     {0x50, 0, 7, 0x543210, 0x40},
     false},
    {"fixed sense, deferred",
     OSL_BUS_SCSI,
     {0x71, 0, 0x01, 0x04, 0x51, 0xA0, 0x02, 0, 0x0A, 0, 0, 0, 0, 0x1D, 0, 0, 0, 0},
     View::Fixed,
     {0x51, 0x04, 2, 0, 0xA0},
     true},
    // libata of Linux 6.1 writes the registers eight bytes further on and
    // loses LBA 23:8 at its 18 bytes; the view holds them in the SAT layout.
    {"fixed sense in libata's layout",
     OSL_BUS_SAS,
     {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x51, 0xA0, 0x01, 0, 0, 0, 0, 0x00, 0x21},
     View::Fixed,
     {0x51, 0x04, 1, 0x21, 0xA0},
     false},
    {"fixed sense of the translator's own (ILLEGAL REQUEST): no registers",
     OSL_BUS_SAS,
     {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0},
     View::Fixed,
     {0, 0, 0, 0, 0},
     false},
    // The VALID bit (bit 7) is not part of the response code: F0h is fixed format.
    {"fixed sense with the VALID bit",
     OSL_BUS_SAS,
     {0xF0, 0, 0x01, 0x00, 0x50, 0x40, 0x07, 0x0A, 0x00, 0x10, 0x32, 0x54, 0, 0x1D, 0, 0, 0, 0},
     View::Fixed,
     {0x50, 0, 7, 0x543210, 0x40},
     true},
    {"descriptor sense without a status return descriptor",
     OSL_BUS_SAS,
     descriptorSense({0x00, 0x0A, 0x80, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
     View::Descriptor,
     {0, 0, 0, 0, 0},
     false},
    {"descriptor sense with the status return descriptor second",
     OSL_BUS_SAS,
     descriptorSense({0x00, 0x0A, 0x80, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                      0x09, 0x0C, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0x51}),
     View::Descriptor,
     {0x51, 0x04, 1, 0, 0x40},
     true},
    {"FIS that is no Register Device-to-Host FIS",
     OSL_BUS_BROADCOM,
     Bytes(20, 0),
     View::Fis,
     {0, 0, 0, 0, 0},
     false},
    {"no sense at all", OSL_BUS_SAS, {}, View::Descriptor, {0, 0, 0, 0, 0}, false},
    {"4 bytes that are not fixed sense",
     OSL_BUS_SAS,
     {0x72, 0x0B, 0x00, 0x00},
     View::Descriptor,
     {0, 0, 0, 0, 0},
     false},
    {"FIS",
     OSL_BUS_BROADCOM,
     {0x34, 0x40, 0x51, 0x04, 0x01, 0x02, 0x03, 0xE0, 0x04, 0x05, 0x06, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0},
     View::Fis,
     {0x51, 0x04, 0x1234, 0x060504030201, 0xE0},
     true},
    {"register image",
     OSL_BUS_SATA,
     {0x04, 0, 0x34, 0x12, 0x67, 0x01, 0x45, 0x00, 0x23, 0x00, 0xE0, 0, 0x51, 0, 0, 0},
     View::RegisterImage,
     {0x51, 0x04, 0x1234, 0x1234567, 0xE0},
     true},
    {"register image behind CSMI",
     OSL_BUS_CSMI,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50},
     View::RegisterImage,
     {0x50, 0, 0, 0, 0},
     true},
};

}  // namespace

TEST(QorAtaRespBuf, RegistersFromEveryCompletionForm) {
  for (const RespCase& c : kCases) {
    // The transport takes part in choosing the view: 04h or 00h in byte 0 of a register image is
    // no sense response code, and an empty response on SAS still has to give the Descriptor view.
    QorAtaRespBuf resp(bufferOf(c.response), c.transport);
    EXPECT_EQ(resp.getView(), c.view) << c.name;
    EXPECT_EQ(resp.getStatus(), c.regs.status) << c.name;
    EXPECT_EQ(resp.getError(), c.regs.error) << c.name;
    EXPECT_EQ(resp.getCount(), c.regs.count) << c.name;
    EXPECT_EQ(resp.getLba(), c.regs.lba) << c.name;
    EXPECT_EQ(resp.getDevice(), c.regs.device) << c.name;
    EXPECT_EQ(resp.hasFullRegisters(), c.full) << c.name;
    // A nonzero status is enough for registers to count as present, even when some bits are lost.
    // The libata row has status 0x51 and is not full, so it has registers; the ILLEGAL REQUEST row
    // has status 0 and is not full, so it has none.
    EXPECT_EQ(resp.hasRegisters(), c.full || c.regs.status != 0) << c.name;
    // This follows from the view alone. It holds for the empty response too, so it does not
    // promise that a status return descriptor was found.
    EXPECT_EQ(resp.isDescriptorFormat(), c.view == View::Descriptor) << c.name;
  }
}

TEST(QorAtaRespBuf, DescriptorDetailsOnlyWhereThereIsADescriptor) {
  // Byte 2 of the descriptor is 01h, whose bit 0 is the extend flag; byte 1, 0Ch, is the
  // additional length of 12.
  Bytes descriptor = descriptorSense({0x09, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50});
  QorAtaRespBuf sat(bufferOf(descriptor), OSL_BUS_SAS);
  EXPECT_TRUE(sat.isExtended());
  EXPECT_EQ(sat.getAdditionalLength(), 12u);
  EXPECT_EQ(sat.getDescriptorCode(), 9u);
  // The same bytes under transports that do not use the Descriptor view. Only the extend flag
  // falls back to false; length and code still read 12 and 9, so these two cannot be used to tell
  // whether the response is descriptor sense.
  for (osl_bus_type t : {OSL_BUS_SATA, OSL_BUS_BROADCOM}) {
    QorAtaRespBuf other(bufferOf(descriptor), t);
    EXPECT_FALSE(other.isExtended()) << t;
    EXPECT_EQ(other.getAdditionalLength(), 12u) << t;
    EXPECT_EQ(other.getDescriptorCode(), 9u) << t;
  }
}

TEST(QorAtaRespBuf, NewResponseLeavesNothingOfTheOld) {
  QorAtaRespBuf resp(bufferOf({0x04, 0, 0x34, 0x12, 0x67, 0x01, 0x45, 0, 0x23, 0, 0xE0, 0, 0x51, 0, 0, 0}),
                     OSL_BUS_SATA);
  // The transport is not given again and stays SATA, so the three bytes are read as a register
  // image. Byte 2 gives the low half of the count; its high half, byte 3, is now past the end and
  // must read as 0 rather than the old 0x12, hence a count of 1. Status at byte 12 and the LBA
  // from byte 4 on are also past the end and must not show the earlier 0x51 and 0x1234567.
  resp.setResponse(bufferOf({0x00, 0x00, 0x01}));
  EXPECT_EQ(resp.getStatus(), 0u);
  EXPECT_EQ(resp.getLba(), 0u);
  EXPECT_EQ(resp.getCount(), 1u);
}

TEST(QorAtaRespBuf, Print) {
  // The extend flag is 0 here, yet the upper LBA bytes are filled: the print is expected to show
  // all 48 bits whatever the flag says. Each line gives the value in hexadecimal without leading
  // zeros and then in decimal, so 0x060504030201 appears as 60504030201 and 6618611909121.
  QorAtaRespBuf resp(
      bufferOf(descriptorSense({0x09, 0x0C, 0x00, 0x04, 0x00, 0x01, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x40, 0x51})),
      OSL_BUS_SAS);
  qortest::CapturedStream out;
  resp.print(out.file());
  EXPECT_EQ(out.text(),
            "Descriptor Code          : 9 [9]\n"
            "Addition Descriptor Code : c [12]\n"
            "Extended                 : 0 [0]\n"
            "Error                    : 4 [4]\n"
            "Count                    : 1 [1]\n"
            "LBA                      : 60504030201 [6618611909121]\n"
            "Device                   : 40 [64]\n"
            "Status                   : 51 [81]\n");
}
