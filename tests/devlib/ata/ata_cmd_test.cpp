// ATA command framing and the command catalogue: the 16 bytes each command
// becomes in the SAT ATA PASS-THROUGH(16) CDB and in the native register
// image, written out by hand from SAT and ACS.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "devlib/ata/qorlib_ata_catalogue.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<unsigned char>;

// The transport picks the rendering. In the expected bytes kAta gives the native register image,
// while kSas, kUsb and kFis give the SAT CDB that begins with 85h. USB also changes the protocol
// of DMA commands: the READ LOG DMA EXT row expects 15h in byte 1 for kUsb and 0Dh for kSas.
constexpr osl_bus_type kAta = OSL_BUS_SATA;
constexpr osl_bus_type kSas = OSL_BUS_SAS;
constexpr osl_bus_type kUsb = OSL_BUS_USB;
constexpr osl_bus_type kFis = OSL_BUS_BROADCOM;

// A command filled by the test through the setters.
class PlainCmd : public QorAtaCmd {
 public:
  // The transport is fixed here, before any field is filled, because it decides where the setters
  // put each value. Until setCommand runs, the native image is sixteen zeros, which the check
  // condition test relies on.
  explicit PlainCmd(osl_bus_type transport) : QorAtaCmd(transport) {}
  // Zero means the class has no failure number of its own. The tests that use it look at bytes,
  // direction, command type and printed text, so the number plays no part in them.
  uint16_t getFailureNumber() const override { return 0; }
};

// The cast names the base whose buffer is read, and the bytes are copied out so that EXPECT_EQ can
// compare and print them as one vector. The length is compared too: a command of other than 16
// bytes fails against a 16-byte row.
Bytes bytesOf(const QorAtaCmd& cmd) {
  const QorBuffer& b = static_cast<const QorSatpPassthrough&>(cmd);
  return Bytes(b.getBuffer(), b.getBuffer() + b.getLength());
}

// One row of the catalogue table: how to build a command and what it must then report. A row holds
// a factory, not a finished command, so the constructors run inside the test body and not while
// the table is initialised before main.
struct EncodingCase {
  const char* name;
  std::function<std::unique_ptr<QorAtaCmd>()> make;
  // The complete rendering, in the layout of whichever transport the factory passes. The rows must
  // spell out the zeros as well, since the comparison covers the whole buffer.
  Bytes bytes;
  // False marks commands that send data to the drive, and also the return of response information.
  // Commands without data, such as SLEEP, expect true.
  bool dataIn;
  // Compared with getTimeout. Rows hold 60 except for the trusted commands with 3600, and SECURITY
  // ERASE UNIT and SANITIZE STATUS EXT with 86400.
  uint32_t timeout;
  // The code a failed command is reported under. Commands may share one: SMART READ DATA, READ
  // THRESHOLDS and RETURN STATUS all give 39, so the number alone does not identify the command.
  uint16_t failure;
};

// Args are deduced from the row, so the casts and suffixes there decide which constructor is
// chosen: uint8_t(0x40) alone reaches the self-test form that takes a raw subcommand byte, while a
// kind and a bool reach the other.
template <class Cmd, class... Args>
std::function<std::unique_ptr<QorAtaCmd>()> make(Args... args) {
  // Capture by copy is required, because the lambda is called long after make has returned and its
  // parameters are gone.
  return [=] { return std::make_unique<Cmd>(args...); };
}

// SAT CDB: 85, protocol/extend, flags, FEATURES 15:8 7:0, COUNT 15:8 7:0,
// LBA 31:24 7:0 39:32 15:8 47:40 23:16, DEVICE, COMMAND, CONTROL.
// Register image: Feature, Count, LBA 7:0 31:24 15:8 39:32 23:16 47:40,
// Device, 0, Command, Command again for 48-bit, 0, 0.
const EncodingCase kEncodings[] = {
    {"IDENTIFY, SAT", make<QorAtaCmdIdentify>(kSas, 512u),
     {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, true, 60, 37},
    {"IDENTIFY of 1000 bytes, native", make<QorAtaCmdIdentify>(kAta, 1000u),
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0}, true, 60, 37},
    {"IDENTIFY of 131072 bytes, native: Count 0 stands for 256", make<QorAtaCmdIdentify>(kAta, 131072u),
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0}, true, 60, 37},
    {"SMART READ DATA, SAT", make<QorAtaCmdSmartReadData>(kSas, 512u),
     {0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, true, 60, 39},
    {"SMART READ THRESHOLDS, native", make<QorAtaCmdSmartReadThreshold>(kAta, 512u),
     {0xD1, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 39},
    {"SMART RETURN STATUS, SAT: check condition", make<QorAtaCmdSmartReadStatus>(kSas),
     {0x85, 0x06, 0x20, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, true, 60, 39},
    {"SMART READ LOG E1h, SAT", make<QorAtaCmdSmartReadLog>(kSas, 1024u, uint8_t(0xE1)),
     {0x85, 0x08, 0x0E, 0, 0xD5, 0, 2, 0, 0xE1, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, true, 60, 102},
    {"SMART WRITE LOG E0h, SAT", make<QorAtaCmdSmartWriteLog>(kSas, 512u, uint8_t(0xE0), true),
     {0x85, 0x0A, 0x26, 0, 0xD6, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, false, 60, 103},
    {"SMART WRITE LOG without check condition, native",
     make<QorAtaCmdSmartWriteLog>(kAta, 512u, uint8_t(0xE0), false),
     {0xD6, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, false, 60, 103},
    {"SMART extended self-test, captive, SAT", make<QorAtaCmdSmartExecOfflineImmd>(kSas, 2, true),
     {0x85, 0x06, 0x00, 0, 0xD4, 0, 0, 0, 0x82, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, true, 60, 106},
    {"SMART short self-test, off-line, native", make<QorAtaCmdSmartExecOfflineImmd>(kAta, 1, false),
     {0xD4, 0, 0, 0, 0x01, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 106},
    {"SMART abort self-test whatever the mode", make<QorAtaCmdSmartExecOfflineImmd>(kAta, 5, true),
     {0xD4, 0, 0, 0, 0x7F, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 106},
    {"SMART unknown self-test kind", make<QorAtaCmdSmartExecOfflineImmd>(kAta, 9, true),
     {0xD4, 0, 0, 0, 0x00, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 106},
    {"SMART off-line subcommand byte", make<QorAtaCmdSmartExecOfflineImmd>(kAta, uint8_t(0x40)),
     {0xD4, 0, 0, 0, 0x40, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 106},
    {"SMART ENABLE OPERATIONS", make<QorAtaCmdEnableDisableSmartOp>(kAta, true),
     {0xD8, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0, 0, 0xB0, 0, 0, 0}, true, 60, 104},
    {"SMART DISABLE OPERATIONS", make<QorAtaCmdEnableDisableSmartOp>(kSas, false),
     {0x85, 0x06, 0x00, 0, 0xD9, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, true, 60, 105},
    {"READ LOG EXT 24h page 0102h, SAT", make<QorAtaCmdReadLogExt>(kSas, 512u, uint8_t(0x24), uint16_t(0x0102), false, false),
     {0x85, 0x09, 0x0E, 0, 0, 0, 1, 0x00, 0x24, 0x01, 0x02, 0x00, 0x00, 0, 0x2F, 0}, true, 60, 100},
    {"READ LOG EXT with the feature flag, native",
     make<QorAtaCmdReadLogExt>(kAta, 1024u, uint8_t(0x24), uint16_t(0x0102), true, false),
     {1, 0, 2, 0, 0x24, 0x00, 0x02, 0x01, 0x00, 0x00, 0, 0, 0x2F, 0x2F, 0, 0}, true, 60, 100},
    {"READ LOG DMA EXT on USB: UDMA", make<QorAtaCmdReadLogExt>(kUsb, 512u, uint8_t(0x24), uint16_t(0x0102), false, true),
     {0x85, 0x15, 0x0E, 0, 0, 0, 1, 0x00, 0x24, 0x01, 0x02, 0x00, 0x00, 0, 0x47, 0}, true, 60, 100},
    {"READ LOG DMA EXT on SAS: DMA", make<QorAtaCmdReadLogExt>(kSas, 512u, uint8_t(0x24), uint16_t(0x0102), false, true),
     {0x85, 0x0D, 0x0E, 0, 0, 0, 1, 0x00, 0x24, 0x01, 0x02, 0x00, 0x00, 0, 0x47, 0}, true, 60, 100},
    {"WRITE LOG EXT E0h, SAT, check condition", make<QorAtaCmdWriteLogExt>(kSas, 512u, true, false),
     {0x85, 0x0B, 0x26, 0, 0, 0, 1, 0, 0xE0, 0, 0, 0, 0, 0, 0x3F, 0}, false, 60, 101},
    {"WRITE LOG DMA EXT on USB", make<QorAtaCmdWriteLogExt>(kUsb, 512u, false, true),
     {0x85, 0x17, 0x06, 0, 0, 0, 1, 0, 0xE0, 0, 0, 0, 0, 0, 0x57, 0}, false, 60, 101},
    {"REQUEST SENSE DATA EXT: non-data", make<QorAtaCmdReqSenseData>(kSas),
     {0x85, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0}, true, 60, 1},
    {"READ SECTOR(S) EXT of 64 KiB, 512-byte sectors", make<QorAtaCmdReadSecExt>(kSas, 65536u, 512u, uint64_t(0x123456789ABC)),
     {0x85, 0x09, 0x1E, 0, 0, 0, 0x80, 0x56, 0xBC, 0x34, 0x9A, 0x12, 0x78, 0x40, 0x24, 0}, true, 60, 135},
    // Media commands count logical sectors (T_TYPE, byte 2 bit 4): 16 of them here.
    {"READ SECTOR(S) EXT of 64 KiB, 4096-byte sectors, SAT", make<QorAtaCmdReadSecExt>(kSas, 65536u, 4096u, uint64_t(8)),
     {0x85, 0x09, 0x1E, 0, 0, 0, 16, 0, 8, 0, 0, 0, 0, 0x40, 0x24, 0}, true, 60, 135},
    {"READ SECTOR(S) EXT of 64 KiB, 4096-byte sectors", make<QorAtaCmdReadSecExt>(kAta, 65536u, 4096u, uint64_t(8)),
     {0, 0, 16, 0, 8, 0, 0, 0, 0, 0, 0x40, 0, 0x24, 0x24, 0, 0}, true, 60, 135},
    {"READ DMA EXT of 16 MiB, native", make<QorAtaCmdReadDmaExt>(kAta, 16u << 20, 512u, uint64_t(0x123456789ABC)),
     {0, 0, 0x00, 0x80, 0xBC, 0x56, 0x9A, 0x34, 0x78, 0x12, 0x40, 0, 0x25, 0x25, 0, 0}, true, 60, 135},
    {"READ DMA EXT on USB", make<QorAtaCmdReadDmaExt>(kUsb, 4096u, 512u, uint64_t(0)),
     {0x85, 0x15, 0x1E, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x40, 0x25, 0}, true, 60, 135},
    {"READ DMA EXT on SAS", make<QorAtaCmdReadDmaExt>(kSas, 4096u, 512u, uint64_t(0)),
     {0x85, 0x0D, 0x1E, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x40, 0x25, 0}, true, 60, 135},
    {"WRITE SECTOR(S) EXT", make<QorAtaCmdWriteSecExt>(kSas, 1024u, 512u, uint64_t(1)),
     {0x85, 0x0B, 0x16, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0x40, 0x34, 0}, false, 60, 136},
    {"WRITE DMA EXT on USB", make<QorAtaCmdWriteDmaExt>(kUsb, 512u, 512u, uint64_t(0)),
     {0x85, 0x17, 0x16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0x35, 0}, false, 60, 136},
    {"WRITE DMA EXT on SAS", make<QorAtaCmdWriteDmaExt>(kSas, 512u, 512u, uint64_t(0)),
     {0x85, 0x0D, 0x16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0x35, 0}, false, 60, 136},
    {"READ VERIFY SECTOR(S) EXT of 8 sectors", make<QorAtaCmdReadVerifySecExt>(kSas, 4096u, 512u, uint64_t(0x10)),
     {0x85, 0x07, 0x00, 0, 0, 0, 8, 0, 0x10, 0, 0, 0, 0, 0x40, 0x42, 0}, true, 60, 137},
    {"WRITE UNCORRECTABLE EXT of 1 sector: non-data", make<QorAtaCmdWriteUncorrectableExt>(kSas, uint16_t(1), uint64_t(0x1000)),
     {0x85, 0x07, 0x00, 0, 0x55, 0, 1, 0, 0, 0, 0x10, 0, 0, 0x40, 0x45, 0}, true, 60, 1},
    {"WRITE UNCORRECTABLE EXT, native", make<QorAtaCmdWriteUncorrectableExt>(kAta, uint16_t(1), uint64_t(0x1000)),
     {0x55, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 0x40, 0, 0x45, 0x45, 0, 0}, true, 60, 1},
    {"FLUSH CACHE EXT in the 28-bit form", make<QorAtaCmdFlushCacheExt>(kAta),
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEA, 0, 0, 0}, true, 60, 161},
    {"CHECK POWER MODE, native: no check condition", make<QorAtaCmdGetPowerMode>(kAta),
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE5, 0, 0, 0}, true, 60, 142},
    {"CHECK POWER MODE behind a FIS transport", make<QorAtaCmdGetPowerMode>(kFis),
     {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE5, 0}, true, 60, 142},
    {"IDLE IMMEDIATE", make<QorAtaCmdIdle>(kAta, true), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1, 0, 0, 0}, true,
     60, 141},
    {"IDLE", make<QorAtaCmdIdle>(kAta, false), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0, 0, 0}, true, 60, 141},
    {"STANDBY IMMEDIATE", make<QorAtaCmdStandby>(kAta, true), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 0, 0},
     true, 60, 140},
    {"STANDBY", make<QorAtaCmdStandby>(kAta, false), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE2, 0, 0, 0}, true, 60,
     140},
    {"SLEEP", make<QorAtaCmdSleep>(kSas), {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE6, 0}, true, 60, 1},
    {"DEVICE RESET, native", make<QorAtaCmdDevReset>(kAta), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0},
     true, 60, 1},
    {"software reset through SAT", make<QorAtaCmdDevReset>(kSas),
     {0x85, 0x02, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}, true, 60, 1},
    {"return response information", make<QorAtaSatpResp>(kSas),
     {0x85, 0x1E, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}, false, 60, 1},
    {"SET FEATURES 9 on", make<QorAtaCmdSetFeature>(kAta, 9, true),
     {0xC3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0}, true, 60, 84},
    {"SET FEATURES 9 off", make<QorAtaCmdSetFeature>(kSas, 9, false),
     {0x85, 0x06, 0, 0, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0}, true, 60, 84},
    {"SET FEATURES 13 on", make<QorAtaCmdSetFeature>(kSas, 13, true),
     {0x85, 0x06, 0, 0, 0x63, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0}, true, 60, 84},
    {"SET FEATURES 13 off", make<QorAtaCmdSetFeature>(kAta, 13, false),
     {0x63, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0}, true, 60, 84},
    {"SET FEATURES 7 on", make<QorAtaCmdSetFeature>(kAta, 7, true),
     {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0}, true, 60, 84},
    {"SET FEATURES 7 off", make<QorAtaCmdSetFeature>(kAta, 7, false),
     {0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0}, true, 60, 84},
    {"SET FEATURES 1 off", make<QorAtaCmdSetFeature>(kAta, 1, false),
     {0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0}, true, 60, 84},
    {"GET NATIVE MAX ADDRESS EXT", make<QorAtaCmdGetNmaxAddrExt>(kSas),
     {0x85, 0x07, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0}, true, 60, 205},
    {"SET ACCESSIBLE MAX ADDRESS EXT", make<QorAtaCmdSetAmaxAddrExt>(kAta, uint64_t(0x3A3812AAF)),
     {0x01, 0, 0, 0, 0xAF, 0xA3, 0x2A, 0x03, 0x81, 0, 0, 0, 0x78, 0x78, 0, 0}, true, 60, 165},
    {"DCO IDENTIFY", make<QorAtaCmdDcoIdentify>(kAta, 512u), {0xC2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB1, 0, 0, 0},
     true, 60, 80},
    {"DCO SET", make<QorAtaCmdDcoSetConf>(kSas, 512u),
     {0x85, 0x0A, 0x06, 0, 0xC3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB1, 0}, false, 60, 82},
    {"DCO RESTORE", make<QorAtaCmdDcoRestore>(kAta), {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB1, 0, 0, 0}, true,
     60, 81},
    {"SECURITY SET PASSWORD", make<QorAtaCmdSecSetPassword>(kSas, 512u),
     {0x85, 0x0A, 0x06, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xF1, 0}, false, 60, 67},
    {"SECURITY UNLOCK", make<QorAtaCmdSecUnlock>(kAta, 512u), {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF2, 0, 0, 0},
     false, 60, 164},
    {"SECURITY ERASE PREPARE", make<QorAtaCmdSecErasePrepare>(kAta),
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF3, 0, 0, 0}, true, 60, 68},
    {"SECURITY ERASE UNIT", make<QorAtaCmdSecErase>(kAta, 512u), {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0, 0, 0},
     false, 86400, 69},
    {"SECURITY DISABLE PASSWORD", make<QorAtaCmdSecDisablePassword>(kAta, 512u),
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF6, 0, 0, 0}, false, 60, 163},
    {"SANITIZE OVERWRITE EXT: one pass", make<QorAtaCmdSanitize>(kSas, uint16_t(0x0014), uint16_t(0x4F57), 0xA5A5A5A5u),
     {0x85, 0x07, 0x00, 0, 0x14, 0, 1, 0xA5, 0xA5, 0x57, 0xA5, 0x4F, 0xA5, 0, 0xB4, 0}, true, 60, 191},
    {"SANITIZE BLOCK ERASE EXT", make<QorAtaCmdSanitize>(kAta, uint16_t(0x0012), uint16_t(0), 0x426B4572u),
     {0x12, 0, 0, 0, 0x72, 0x42, 0x45, 0, 0x6B, 0, 0, 0, 0xB4, 0xB4, 0, 0}, true, 60, 191},
    {"SANITIZE STATUS EXT, clearing a failure", make<QorAtaCmdSanitizeStat>(kSas, true),
     {0x85, 0x07, 0x20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB4, 0}, true, 86400, 191},
    {"TRUSTED SEND of 2 blocks", make<QorAtaCmdTrustedSend>(kSas, uint8_t(1), 2u, false, uint16_t(0x0001)),
     {0x85, 0x0A, 0x06, 0, 0x01, 0, 2, 0, 0, 0, 0x01, 0, 0, 0, 0x5E, 0}, false, 3600, 171},
    {"TRUSTED RECEIVE of 1024 bytes", make<QorAtaCmdTrustedReceive>(kSas, uint8_t(1), 1024u, true, uint16_t(0x0001)),
     {0x85, 0x08, 0x0E, 0, 0x01, 0, 2, 0, 0, 0, 0x01, 0, 0, 0, 0x5C, 0}, true, 3600, 172},
    {"TRUSTED RECEIVE of 300 blocks", make<QorAtaCmdTrustedReceive>(kAta, uint8_t(0), 300u, false, uint16_t(0)),
     {0, 0, 0x2C, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x5C, 0, 0, 0}, true, 3600, 172},
    // Above 255 blocks the SAT CDB is extended so that its COUNT describes
    // the whole transfer; the drive reads Count 7:0 and LBA 7:0 as natively.
    {"TRUSTED RECEIVE of 300 blocks, SAT", make<QorAtaCmdTrustedReceive>(kSas, uint8_t(0), 300u, false, uint16_t(0)),
     {0x85, 0x09, 0x0E, 0, 0, 0x01, 0x2C, 0, 0x01, 0, 0, 0, 0, 0, 0x5C, 0}, true, 3600, 172},
    {"DOWNLOAD MICROCODE 512 KiB, SAT", make<QorAtaCmdDownloadMicrocode>(kSas, 524288u, uint64_t(0), false, false, false),
     {0x85, 0x0B, 0x26, 0, 0x07, 0x04, 0x00, 0, 0x04, 0, 0, 0, 0, 0, 0x92, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE 512 KiB, native", make<QorAtaCmdDownloadMicrocode>(kAta, 524288u, uint64_t(0), false, false, false),
     {0x07, 0, 0x00, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x92, 0, 0, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE DMA of 65535 blocks at block 65535, SAT",
     make<QorAtaCmdDownloadMicrocode>(kSas, 65535u * 512, uint64_t(65535) * 512, false, true, true),
     {0x85, 0x0D, 0x26, 0, 0x03, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0x93, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE 64 KiB at 128 KiB", make<QorAtaCmdDownloadMicrocode>(kSas, 65536u, uint64_t(131072), false, false, false),
     {0x85, 0x0A, 0x26, 0, 0x07, 0, 0x80, 0, 0, 0, 0, 0, 0x01, 0, 0x92, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE with offsets", make<QorAtaCmdDownloadMicrocode>(kAta, 512u, uint64_t(1024), false, false, true),
     {0x03, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x92, 0, 0, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE deferred wins over offsets", make<QorAtaCmdDownloadMicrocode>(kAta, 512u, uint64_t(0), true, false, true),
     {0x0E, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0, 0, 0}, false, 60, 38},
    {"DOWNLOAD MICROCODE DMA on USB", make<QorAtaCmdDownloadMicrocode>(kUsb, 512u, uint64_t(0), false, true, false),
     {0x85, 0x16, 0x26, 0, 0x07, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x93, 0}, false, 60, 38},
    {"activate microcode", make<QorAtaCmdMicrocodeActivate>(kAta),
     {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0, 0, 0}, true, 60, 40},
};

}  // namespace

// Walks the table and checks four properties of each command. As an example of the SAT layout,
// READ SECTOR(S) EXT of 65536 bytes in 512-byte sectors has a count of 128, so byte 6 is 80h. Its
// LBA 123456789ABCh is split over bytes 7 to 12 as 56 BC 34 9A 12 78, the upper and lower halves
// interleaved.
TEST(QorAtaCatalogue, Encodings) {
  for (const EncodingCase& c : kEncodings) {
    // A new command is built for each row, so no field can carry over from the row before.
    std::unique_ptr<QorAtaCmd> cmd = c.make();
    // The microcode rows show why both renderings are listed. An image of 524288 bytes is 1024
    // blocks, 0400h. The native image puts 00h in Count and the high byte 04h in LBA 7:0. The SAT
    // CDB has the same 04h in LBA 7:0 but also carries 0400h across both COUNT bytes, with the
    // extend bit set (0Bh, not 0Ah).
    EXPECT_EQ(bytesOf(*cmd), c.bytes) << c.name;
    EXPECT_EQ(cmd->isDataIn(), c.dataIn) << c.name;
    EXPECT_EQ(cmd->getTimeout(), c.timeout) << c.name;
    EXPECT_EQ(cmd->getFailureNumber(), c.failure) << c.name;
  }
}

// Bad arguments must make the constructor throw, so that no command object exists that could be
// sent with a wrong count or offset.
TEST(QorAtaCatalogue, RefusalsBeforeAnythingIsBuilt) {
  // Code 83 is the refusal of the number itself. It differs from 84, the failure number of a SET
  // FEATURES command that was built, so a caller can tell the two apart. The table shows 1, 7, 9
  // and 13 being accepted.
  for (int number : {0, 4, 8, 10, 11, 12, 14})
    EXPECT_EQ(thrownLibCode([&] { QorAtaCmdSetFeature cmd(kAta, number, true); }), 83) << "feature " << number;
  // The Count of a transfer by LBA is a quotient by the sector size.
  EXPECT_EQ(thrownLibCode([] { QorAtaCmdReadDmaExt cmd(kAta, 4096, 0, 0); }), 180);

  // Block counts of 16 bits: what they cannot describe exactly is refused,
  // on both renderings.
  struct Refusal {
    // Printed on a mismatch together with the transport, since each row runs twice.
    const char* name;
    // Takes the transport as a parameter so that one row covers the register image and the CDB.
    // The command is a local that is dropped at once; what matters is whether its constructor
    // throws.
    std::function<void(osl_bus_type)> build;
    // The expected code says which argument was at fault: 6 for a length, 3 for an offset.
    int code;
  };
  // Each microcode row breaks one argument and keeps the other valid, so the code can come from
  // one cause. 65536 blocks is one more than 16 bits hold and would read as a count of 0; the
  // table's 65535 is accepted. A length of 1000 is refused here although IDENTIFY rounds it down
  // to one block, because an image or payload would lose its last 488 bytes.
  const Refusal refusals[] = {
      {"image of 65536 blocks", [](osl_bus_type t) { QorAtaCmdDownloadMicrocode c(t, 65536u * 512, 0, false, false, false); }, 6},
      {"image not a whole block", [](osl_bus_type t) { QorAtaCmdDownloadMicrocode c(t, 1000, 0, false, false, true); }, 6},
      {"offset of 65536 blocks", [](osl_bus_type t) { QorAtaCmdDownloadMicrocode c(t, 512, 65536ull * 512, false, false, true); }, 3},
      {"offset not a whole block", [](osl_bus_type t) { QorAtaCmdDownloadMicrocode c(t, 512, 100, false, false, true); }, 3},
      {"trusted bytes not a whole block", [](osl_bus_type t) { QorAtaCmdTrustedSend c(t, 1, 1000, true, 0); }, 6},
      {"trusted 65536 blocks", [](osl_bus_type t) { QorAtaCmdTrustedReceive c(t, 1, 65536, false, 0); }, 6},
  };
  // Both renderings must refuse with the same code, even though the extended CDB has room for a
  // wider count than the native 28-bit form.
  for (const Refusal& r : refusals)
    for (osl_bus_type t : {kAta, kSas}) EXPECT_EQ(thrownLibCode([&] { r.build(t); }), r.code) << r.name << " on " << t;
}

TEST(QorAtaCmd, TwentyEightBitLbaInBothRenderings) {
  // LBA 27:24 joins the Device register of a 28-bit command; a 48-bit one
  // leaves Device as given.
  PlainCmd sat(kSas);
  // LBA 0ABCDEF1h has 0Ah in bits 31:24. Its low four bits are merged into Device, 40h | 0Ah =
  // 4Ah, and the whole byte also appears in CDB byte 7, the place of LBA 31:24.
  sat.setCommand(0xC8, QOR_ATA_DMA_IN, 512, 0, 0x0ABCDEF1, false, 0x40, false);
  EXPECT_EQ(bytesOf(sat), (Bytes{0x85, 0x0C, 0x0E, 0, 0, 0, 1, 0x0A, 0xF1, 0, 0xDE, 0, 0xBC, 0x4A, 0xC8, 0}));
  PlainCmd native(kAta);
  // Both values are too large on purpose. Feature 1FFh keeps its low byte FFh, and LBA FABCDEF1h
  // loses its top four bits, leaving 0ABCDEF1h. Without that cut the stray Fh would run into the
  // upper bits of Device.
  native.setCommand(0xC8, QOR_ATA_DMA_IN, 512, 0x1FF, 0xFABCDEF1, false, 0x40, false);
  EXPECT_EQ(bytesOf(native), (Bytes{0xFF, 0, 1, 0, 0xF1, 0x0A, 0xDE, 0, 0xBC, 0, 0x4A, 0, 0xC8, 0, 0, 0}))
      << "28 bits of LBA, 8 of Feature and Count";
  PlainCmd wide(kAta);
  // The same LBA in the 48-bit form: 0Ah stays in the LBA 31:24 byte alone, and Device remains
  // 40h. The command code is then written twice, in bytes 12 and 13.
  wide.setCommand(0x25, QOR_ATA_DMA_IN, 512, 0, 0x0ABCDEF1, true, 0x40, false);
  EXPECT_EQ(bytesOf(wide), (Bytes{0, 0, 1, 0, 0xF1, 0x0A, 0xDE, 0, 0xBC, 0, 0x40, 0, 0x25, 0x25, 0, 0}));
}

// Sends the same command through each protocol constant, so that differences in bytes 1 and 2 and
// in the direction come from the protocol alone.
TEST(QorAtaCmd, ProtocolFieldsAndDirection) {
  struct Case {
    int protocol;
    // Byte 1 is the SAT protocol number shifted left by one, with bit 0 left for the extend flag:
    // PIO in is 4, giving 08h here and 09h in the table's 48-bit commands. Byte 2 for a read is
    // T_DIR 8 + BYTE_BLOCK 4 + T_LENGTH 2 = 0Eh, and a write drops T_DIR, leaving 06h.
    unsigned char byte1, byte2;  // PROTOCOL, T_DIR, BYTE_BLOCK, T_LENGTH
    // This can't be derived from T_DIR. Non-data has the bit clear yet counts as data in, and the
    // response protocol has it set yet does not.
    bool dataIn;
  };
  // DMA in and DMA out share 0Ch and are told apart by T_DIR, whereas PIO and UDMA have a protocol
  // number for each direction.
  const Case cases[] = {
      {QOR_ATA_NON_DATA, 0x06, 0x00, true},       {QOR_ATA_SOFT_RESET, 0x02, 0x08, true},
      {QOR_ATA_PIO_IN, 0x08, 0x0E, true},         {QOR_ATA_PIO_OUT, 0x0A, 0x06, false},
      {QOR_ATA_DMA_IN, 0x0C, 0x0E, true},         {QOR_ATA_DMA_OUT, 0x0C, 0x06, false},
      {QOR_ATA_RETURN_RESPONSE, 0x1E, 0x08, false}, {QOR_ATA_UDMA_IN, 0x14, 0x0E, true},
      {QOR_ATA_UDMA_OUT, 0x16, 0x06, false},
  };
  for (const Case& c : cases) {
    PlainCmd cmd(kSas);
    // 1000 bytes is not a whole number of sectors: 1000 / 512 = 1, and the remaining 488 bytes are
    // dropped from the count.
    cmd.setCommand(0xEC, c.protocol, 1000, 0, 0, false, 0, false);
    Bytes b = bytesOf(cmd);
    EXPECT_EQ(b[1], c.byte1) << "protocol " << c.protocol;
    EXPECT_EQ(b[2], c.byte2) << "protocol " << c.protocol;
    // Byte 6 is COUNT 7:0. It is expected for non-data and reset too, so the count follows the
    // length passed in and not the protocol.
    EXPECT_EQ(b[6], 1) << "1000 bytes are one sector";
    EXPECT_EQ(cmd.isDataIn(), c.dataIn) << "protocol " << c.protocol;
  }
}

// Sorts the transports into the two renderings and shows what a request for check condition does
// in each.
TEST(QorAtaCmd, TransportsAndCheckCondition) {
  for (osl_bus_type t : {OSL_BUS_SAS, OSL_BUS_SCSI, OSL_BUS_BROADCOM, OSL_BUS_PMC, OSL_BUS_USB}) {
    PlainCmd cmd(t);
    EXPECT_EQ(cmd.getCommandType(), OSL_CMD_ATA_SAT) << t;
    cmd.setCheckCondition();
    // CK_COND is bit 5 of byte 2. No setCommand has run, so the rest of that byte is zero and the
    // value is exactly 20h.
    EXPECT_EQ(bytesOf(cmd)[2], 0x20) << t;
  }
  // The register image has no field for CK_COND, so the request must change nothing. Comparing
  // with sixteen zeros would catch a stray 20h landing in a register.
  for (osl_bus_type t : {OSL_BUS_SATA, OSL_BUS_ATA, OSL_BUS_CSMI}) {
    PlainCmd cmd(t);
    EXPECT_EQ(cmd.getCommandType(), OSL_CMD_ATA) << t;
    cmd.setCheckCondition();
    EXPECT_EQ(bytesOf(cmd), Bytes(16, 0)) << t;
  }
  // The log address goes to LBA 7:0, the low page byte to 15:8 and the high page byte to 39:32, so
  // 24h, 02h, 01h give 100000224h. This is the split the READ LOG EXT rows expect for page 0102h.
  EXPECT_EQ(QorAtaCmd::makeLogLba(0x24, 0x02, 0x01), 0x0100000224u);
  // The lowest byte comes first in the argument list.
  EXPECT_EQ(QorAtaCmd::makeLba24(0x01, 0x02, 0x03), 0x030201u);
}

TEST(QorAtaCmd, RegisterImageLba) {
  // Bytes 4 to 9 hold LBA 7:0, 31:24, 15:8, 39:32, 23:16 and 47:40. Here that is 67, 01, 45, 00,
  // 23, 00, which reads as 01234567h.
  Bytes image = {0, 0, 0, 0, 0x67, 0x01, 0x45, 0x00, 0x23, 0x00, 0, 0, 0, 0, 0, 0};
  // The object works on the image's own memory from offset 4, with no copy, so the vector must
  // outlive it and must not be resized meanwhile.
  QorSataLba lba(image.data(), 4);
  EXPECT_EQ(lba.getLba(0), 0x1234567u);
  EXPECT_EQ(lba.value(), 0x1234567u);
  // Mode 1 takes the same six bytes in plain little-endian order without undoing the interleaving:
  // 67 01 45 00 23 00 becomes 002300450167h. Mixing up the modes gives a wrong address, not an
  // error.
  EXPECT_EQ(lba.getLba(1), 0x2300450167u);
  // Mode 2 yields zero, although the image holds a nonzero address.
  EXPECT_EQ(lba.getLba(2), 0u);
  // All six bytes differ, so a swapped pair shows up. ABCDEF012345h is stored as 45 EF 23 CD 01
  // AB, and the image check after it also confirms that the bytes on either side stay zero.
  lba.setValue(0x0000ABCDEF012345);
  EXPECT_EQ(image, (Bytes{0, 0, 0, 0, 0x45, 0xEF, 0x23, 0xCD, 0x01, 0xAB, 0, 0, 0, 0, 0, 0}));
}

// The two renderings print differently: the CDB as hexadecimal with the decimal value in brackets,
// the register image in decimal alone.
TEST(QorAtaCmd, Print) {
  {
    PlainCmd fresh(kSas);
    qortest::CapturedStream out;
    fresh.print(out.file());
    std::string text = out.text();
    EXPECT_NE(text.find("Feature                  : 0 [0]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Control                  : 0 [0]\n"), std::string::npos) << text;
    // The line count catches a field that is added or dropped, which the two searches above would
    // not notice.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  }
  {
    QorAtaCmdReadLogExt cmd(kSas, 512, 0x24, 0x0102, false, false);
    qortest::CapturedStream out;
    cmd.print(out.file());
    // The printed LBA is put together again from its scattered CDB bytes: 100000224h is 4294967296
    // + 548 = 4294967844, more than 32 bits hold. The three lines are searched for as one string,
    // so their order is checked as well.
    EXPECT_NE(out.text().find("LBA                      : 100000224 [4294967844]\n"
                              "Command                  : 2f [47]\n"
                              "SCSI OpCode              : 85 [133]\n"),
              std::string::npos)
        << out.text();
  }
  {
    PlainCmd native(kAta);
    // 1024 bytes give a count of 2. The LBA's bits 27:24 are 1, so Device E0h becomes E1h, printed
    // as 225, while the LBA still prints whole as 19088743.
    native.setCommand(0xC8, QOR_ATA_DMA_IN, 1024, 0, 0x1234567, false, 0xE0, false);
    qortest::CapturedStream out;
    native.print(out.file());
    // The output is compared in full, so an extra line or a change in order fails here.
    EXPECT_EQ(out.text(),
              "Feature         : 0\nCount           : 2\nLBA             : 19088743\nCommand         : 200\n"
              "Device          : 225\n");
  }
}
