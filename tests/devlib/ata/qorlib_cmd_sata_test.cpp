// The ATA command set's sender against a scripted host: what reaches the
// transport (timeout, data, quiet flag), and how each outcome becomes one
// status word.
#include "devlib/ata/qorlib_cmd_sata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "osl/host/win_ioctl.h"
#include "testutil/fake_host.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::libCode;
using qortest::moduleCode;

namespace {

using Bytes = std::vector<uint8_t>;

// Returned registers in the interleaved layout: Error, Count, LBA, Device, Status.
Bytes registers(uint8_t status, uint8_t error = 0) {
  // Value-initialised, so the registers not named here read as zero. Error sits at byte 0 and
  // Status at byte 12.
  Bytes r(16);
  r[0] = error;
  r[12] = status;
  return r;
}

// Descriptor sense with the ATA Status Return descriptor.
Bytes ataReturnSense(uint8_t key, uint8_t status, uint8_t lbaLow = 0, uint8_t lbaExt = 0) {
  // After the 8-byte header come 0Eh = 14 more bytes: one descriptor of type 09h with a 2-byte
  // head and 0Ch = 12 bytes of registers. The LBA bytes are interleaved there, so lbaExt lands in
  // LBA 39:32 and lbaLow in LBA 15:8. The final byte is the ATA status.
  return {0x72, key,  0x00, 0x1D, 0,    0,      0,      0x0E, 0x09, 0x0C, 0x01,
          0x00, 0x00, 0x00, 0x00, 0x00, lbaExt, lbaLow, 0x00, 0x00, 0x40, status};
}

// The command set is given the addresses of the device and the response buffer. Members are
// initialised in the order of declaration, so set has to stay the last one.
struct Sender {
  explicit Sender(osl_bus_type transport)
      : device{100, 0, -1, 0}, response(252, QOR_LITTLE_ENDIAN), set(&device, &response, transport) {}
  _OSL_PDEV device;
  QorBuffer response;
  QorAtaCmdSet set;
};

// Copies the request out of the recorded bytes, which avoids reading a structure through a pointer
// into a byte buffer. The call must be one sent on the native route; a SCSI request has another
// layout.
QorWin::ATA_PASS_THROUGH_DIRECT ataRequest(const QorTest::IoctlCall& call) {
  QorWin::ATA_PASS_THROUGH_DIRECT r;
  std::memcpy(&r, call.in.data(), sizeof r);
  return r;
}

// The counterpart for calls that went through the SCSI-to-ATA route.
QorWin::SCSI_PASS_THROUGH_DIRECT scsiRequest(const QorTest::IoctlCall& call) {
  QorWin::SCSI_PASS_THROUGH_DIRECT r;
  std::memcpy(&r, call.in.data(), sizeof r);
  return r;
}

using Method = std::function<qor_status_t(QorAtaCmdSet&, uint32_t timeout)>;

}  // namespace

TEST(QorAtaCmdSet, TimeoutsAndDataHandedToTheTransport) {
  struct Case {
    const char* name;
    osl_bus_type transport;
    Method call;
    uint32_t timeout;  // the argument
    uint32_t sent;     // what the transport is given
    // The length announced in the request, which for a command without data need not be 0.
    uint32_t dataLength;
  };
  // The two buffers differ in size so that the length in the request shows which one was handed
  // over.
  QorBuffer sector(512, QOR_LITTLE_ENDIAN);
  QorBuffer block(1024, QOR_LITTLE_ENDIAN);
  QorBuffer empty;
  // A timeout argument of 0 lets the command choose its own: 60 seconds for ordinary commands,
  // 3600 for the trusted receive and 86400 for erase and sanitize. Any other argument goes through
  // unchanged, as the 7 does.
  const Case cases[] = {
      {"own timeout", OSL_BUS_SATA, [&](QorAtaCmdSet& s, uint32_t t) { return s.identifyDevice(sector, t, false); }, 0,
       60, 512},
      {"caller's timeout", OSL_BUS_SATA,
       [&](QorAtaCmdSet& s, uint32_t t) { return s.identifyDevice(sector, t, false); }, 7, 7, 512},
      {"trusted receive", OSL_BUS_SAS,
       [&](QorAtaCmdSet& s, uint32_t t) { return s.trustedReceive(0, 0, block, true, t, false); }, 0, 3600, 1024},
      {"security erase unit", OSL_BUS_SATA,
       [](QorAtaCmdSet& s, uint32_t t) { return s.securityEraseUnit("pw", false, t, false); }, 0, 86400, 512},
      {"sanitize status", OSL_BUS_SATA, [](QorAtaCmdSet& s, uint32_t t) { return s.sanitizeStatus(false, t, false); },
       0, 86400, 512},
      {"non-data natively: a sector-sized buffer", OSL_BUS_SATA,
       [](QorAtaCmdSet& s, uint32_t t) { return s.getPowerMode(t, false); }, 0, 60, 512},
      {"non-data through SAT: none", OSL_BUS_SAS, [](QorAtaCmdSet& s, uint32_t t) { return s.getPowerMode(t, false); },
       0, 60, 0},
      {"SMART RETURN STATUS through SAT: 512 all the same", OSL_BUS_SAS,
       [](QorAtaCmdSet& s, uint32_t t) { return s.smartReturnStatus(t, false); }, 0, 60, 512},
      {"verify: the caller's buffer goes along", OSL_BUS_SATA,
       [&](QorAtaCmdSet& s, uint32_t t) { return s.readVerifySectorsExt(0, block, 512, t, false); }, 0, 60, 1024},
      {"raw command: the timeout as given (the transport's default for 0)", OSL_BUS_SATA,
       [&](QorAtaCmdSet& s, uint32_t t) {
         // The raw command uses the same 16-byte layout as the returned registers, with the
         // command code at byte 12, where an answer holds the status. E5h is CHECK POWER MODE, the
         // same command that getPowerMode sends with 60 seconds and a 512-byte buffer; sent raw
         // with an empty buffer it gets 86400 and length 0.
         QorBuffer command(16, QOR_LITTLE_ENDIAN);
         command[12] = 0xE5;
         return s.sendCommand(command, true, empty, t);
       },
       0, 86400, 0},
  };
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    // Both answers mean success. Natively status 50h is enough; through the translator the
    // registers come back in sense data, so the SCSI status is CHECK CONDITION (2) although the
    // sense key is 0 and the command worked.
    host->otherwise = c.transport == OSL_BUS_SATA ? QorTest::ataAnswer(registers(0x50))
                                                  : QorTest::scsiAnswer(2, ataReturnSense(0x00, 0x50, 0x00, 0x00));
    Sender s(c.transport);
    EXPECT_EQ(c.call(s.set, c.timeout), 0u) << c.name;
    // Exactly one call means that nothing was repeated, and the assertion has to stop the test
    // here because calls[0] is read next.
    ASSERT_EQ(host->calls.size(), 1u) << c.name;
    // The route decides which structure the recorded bytes hold, so they must be read back by the
    // matching helper.
    if (c.transport == OSL_BUS_SATA) {
      EXPECT_EQ(ataRequest(host->calls[0]).TimeOutValue, c.sent) << c.name;
      EXPECT_EQ(ataRequest(host->calls[0]).DataTransferLength, c.dataLength) << c.name;
    } else {
      EXPECT_EQ(scsiRequest(host->calls[0]).TimeOutValue, c.sent) << c.name;
      EXPECT_EQ(scsiRequest(host->calls[0]).DataTransferLength, c.dataLength) << c.name;
    }
  }
}

TEST(QorAtaCmdSet, OutcomesBecomeOneStatusWord) {
  struct Case {
    const char* name;
    osl_bus_type transport;
    QorTest::IoctlAnswer answer;
    // Written as module, slash, code; a plain "0" is success.
    const char* status;  // module/code
  };
  // The status bytes are all variations of 50h: 51h adds ERR (bit 0), 70h adds DF (bit 5) and D0h
  // adds BSY (bit 7). 80h is BSY with nothing else. Whichever way such a failure arrives,
  // natively, in sense data or as a failed I/O control, the caller sees the same 4/37. A bus
  // without a route keeps its own 5/43.
  const Case cases[] = {
      {"ERR natively: the failure number", OSL_BUS_SATA, QorTest::ataAnswer(registers(0x51, 0x04)), "4/37"},
      {"the I/O control fails: code 1 of the transport too", OSL_BUS_SATA, QorTest::failAnswer(5), "4/37"},
      {"BSY and DRDY natively", OSL_BUS_SATA, QorTest::ataAnswer(registers(0xD0)), "4/37"},
      {"good natively", OSL_BUS_SATA, QorTest::ataAnswer(registers(0x50)), "0"},
      {"CHECK CONDITION, ABORTED COMMAND", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x0B, 0x51)), "4/37"},
      {"recovered error with status 50h", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0x50)), "0"},
      // A translator that reports the drive's abort as RECOVERED ERROR: the
      // registers decide, and ERR or DF fail the command.
      {"recovered error with ERR alone", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0x51)), "4/37"},
      {"recovered error with DF", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0x70)), "4/37"},
      {"BSY alone", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0x80)), "4/37"},
      {"DF natively", OSL_BUS_SATA, QorTest::ataAnswer(registers(0x70)), "4/37"},
      {"recovered error with BSY and DRDY", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0xD0)), "4/37"},
      {"no route for the bus: unchanged", OSL_BUS_NVME, QorTest::ataAnswer(registers(0x50)), "5/43"},
  };
  QorTest::FakeSleeper noWaits;  // a BSY completion of a read is asked again after its pauses
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    // The same answer is given to every call, so a BSY drive is still busy when the read is asked
    // again and the command ends as a failure.
    host->otherwise = c.answer;
    Sender s(c.transport);
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(moduleCode(s.set.identifyDevice(data, 0, false)), c.status) << c.name;
  }
}

TEST(QorAtaCmdSet, RefusalsSendNothing) {
  QorTest::FakeHostScope host;
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  QorBuffer response(252, QOR_LITTLE_ENDIAN);
  _OSL_PDEV device{100, 0, -1, 0};
  // Each of these three sets lacks one thing it needs: the transport, the device or the response
  // buffer.
  QorAtaCmdSet noTransport(&device, &response, OSL_BUS_UNDEF);
  QorAtaCmdSet noDevice(nullptr, &response, OSL_BUS_SATA);
  QorAtaCmdSet noResponse(&device, nullptr, OSL_BUS_SATA);
  // Commands with data, without data, with a password and in raw form are tried on each set, so
  // the check has to hold on all of these paths.
  for (QorAtaCmdSet* set : {&noTransport, &noDevice, &noResponse}) {
    EXPECT_EQ(libCode(set->identifyDevice(data, 0, false)), 2);
    EXPECT_EQ(libCode(set->flushCacheExt(0, false)), 2);
    EXPECT_EQ(libCode(set->securityUnlock("pw", false, 0, false)), 2);
    EXPECT_EQ(libCode(set->sendCommand(data, true, data, 0)), 2);
  }
  // This sender is complete, so the refusals that follow come from the arguments and carry their
  // own codes instead of 2.
  Sender s(OSL_BUS_SATA);
  EXPECT_EQ(libCode(s.set.setFeatures(4, true, 0, false)), 83);
  EXPECT_EQ(libCode(s.set.readSectorsExt(0, data, 0, 0, false)), 180);
  // SMART READ LOG counts its pages in 8 bits: 256 pages cannot be asked for.
  QorBuffer pages256(256 * 512, QOR_LITTLE_ENDIAN);
  // 256 * 512 bytes make 256 pages, which in an 8-bit count would wrap to 0.
  EXPECT_EQ(libCode(s.set.smartReadLog(0x80, pages256, 0, false)), 6);
  // The host was in place from the start and would have recorded any request made above.
  EXPECT_TRUE(host->calls.empty());
}

TEST(QorAtaCmdSet, QuietCommandsAndTheIgnoreErrorFlag) {
  struct Case {
    const char* name;
    std::function<qor_status_t(QorAtaCmdSet&)> call;
    // The cases are told apart by the severity in front of the text: the same failed command is
    // logged as Info when quiet and as Error otherwise.
    const char* logged;
  };
  const Case cases[] = {
      {"standby immediate is always quiet", [](QorAtaCmdSet& s) { return s.standbyImmediate(0); }, "Info: [0:0:0] ATA"},
      {"idle is always quiet", [](QorAtaCmdSet& s) { return s.idle(0); }, "Info: [0:0:0] ATA"},
      {"flush with the flag", [](QorAtaCmdSet& s) { return s.flushCacheExt(0, true); }, "Info: [0:0:0] ATA"},
      {"flush without it", [](QorAtaCmdSet& s) { return s.flushCacheExt(0, false); }, "Error: [0:0:0] ATA"},
  };
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    // ERR in the status with 04h, ABRT, in the error register: every case meets the same aborted
    // command, so only the quiet flag can change the log.
    host->otherwise = QorTest::ataAnswer(registers(0x51, 0x04));
    QorTest::LogCapture log;
    Sender s(OSL_BUS_SATA);
    EXPECT_NE(c.call(s.set), 0u) << c.name << ": the flag does not change the status";
    EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.text();
  }
}

TEST(QorAtaCmdSet, AlternateResponseBuffer) {
  QorTest::FakeHostScope host;
  // Byte 2 is the low count register, where CHECK POWER MODE returns the mode; byte 12 is the good
  // status.
  host->otherwise = QorTest::ataAnswer({0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0, 0, 0});
  Sender s(OSL_BUS_SATA);
  QorBuffer alt(16, QOR_LITTLE_ENDIAN);
  // The set keeps this pointer until it is cleared, so the buffer has to live at least that long.
  s.set.setAltResponse(&alt);
  ASSERT_EQ(s.set.getPowerMode(0, false), 0u);
  EXPECT_EQ(alt[2], 0xFF) << "the power mode in the alternate buffer";
  // The alternate buffer replaces the usual one and is not filled in addition to it.
  EXPECT_EQ(s.response[2], 0x00) << "the response buffer untouched";
  s.set.clearAltResponse();
  ASSERT_EQ(s.set.getPowerMode(0, false), 0u);
  // After clearing, the same command and the same answer reach the usual buffer again.
  EXPECT_EQ(s.response[2], 0xFF);
}

TEST(QorAtaCmdSet, RegisterAnswersNeedTheWholeRegisters) {
  // Fixed-format sense holds COUNT 7:0 and LBA 23:0 only, and flags a
  // 48-bit answer whose upper halves are nonzero (byte 8: EXTEND, COUNT
  // UPPER NONZERO, LBA UPPER NONZERO): an answer so flagged would be cut,
  // so the command fails instead.
  Bytes fixed = {0xF0, 0, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0xE0, 0xAF, 0x2A, 0x81, 0x00, 0x1D, 0, 0, 0, 0};
  // Differs from the bytes above only in byte 8: 80h keeps EXTEND but clears both "upper nonzero"
  // flags. The LBA bytes AFh, 2Ah, 81h, lowest first, are then the whole address, 812AAFh.
  Bytes small = {0xF0, 0, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0x80, 0xAF, 0x2A, 0x81, 0x00, 0x1D, 0, 0, 0, 0};
  struct Case {
    const char* name;
    osl_bus_type transport;
    QorTest::IoctlAnswer answer;
    std::function<qor_status_t(QorAtaCmdSet&)> call;
    const char* status;
  };
  // The flagged fixed-format answer is judged by what each command needs. The native maximum and
  // the sanitize status need the upper halves and fail with 205 and 191, while the power mode fits
  // in COUNT 7:0 and succeeds. In the descriptor case 03h lies in LBA 39:32, beyond anything fixed
  // format could carry. If no registers come back at all, each command gives 6/61, even though the
  // SCSI status is GOOD.
  const Case cases[] = {
      {"native max in descriptor sense", OSL_BUS_SAS, QorTest::scsiAnswer(2, ataReturnSense(0x01, 0x50, 0xAF, 0x03)),
       [](QorAtaCmdSet& s) { return s.getNativeMaxAddressExt(0, false); }, "0"},
      {"native max in fixed sense", OSL_BUS_SAS, QorTest::scsiAnswer(2, fixed),
       [](QorAtaCmdSet& s) { return s.getNativeMaxAddressExt(0, false); }, "4/205"},
      {"sanitize status in fixed sense", OSL_BUS_USB, QorTest::scsiAnswer(2, fixed),
       [](QorAtaCmdSet& s) { return s.sanitizeStatus(false, 0, false); }, "4/191"},
      // GOOD without sense (CK_COND ignored): the answer never came back.
      {"a translator that returns no registers", OSL_BUS_SAS, QorTest::scsiAnswer(0, {}),
       [](QorAtaCmdSet& s) { return s.getNativeMaxAddressExt(0, false); }, "6/61"},
      {"SMART RETURN STATUS without registers", OSL_BUS_SAS, QorTest::scsiAnswer(0, {}),
       [](QorAtaCmdSet& s) { return s.smartReturnStatus(0, false); }, "6/61"},
      {"CHECK POWER MODE without registers", OSL_BUS_SAS, QorTest::scsiAnswer(0, {}),
       [](QorAtaCmdSet& s) { return s.getPowerMode(0, false); }, "6/61"},
      {"native max natively", OSL_BUS_SATA, QorTest::ataAnswer(registers(0x50)),
       [](QorAtaCmdSet& s) { return s.getNativeMaxAddressExt(0, false); }, "0"},
      {"power mode in fixed sense: 8 bits are all it has", OSL_BUS_SAS, QorTest::scsiAnswer(2, fixed),
       [](QorAtaCmdSet& s) { return s.getPowerMode(0, false); }, "0"},
      {"a native max of 24 bits in fixed sense, upper halves zero", OSL_BUS_SAS, QorTest::scsiAnswer(2, small),
       [](QorAtaCmdSet& s) { return s.getNativeMaxAddressExt(0, false); }, "0"},
  };
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    host->otherwise = c.answer;
    QorTest::LogCapture log;
    Sender s(c.transport);
    EXPECT_EQ(moduleCode(c.call(s.set)), c.status) << c.name;
    // The log must keep the two causes apart, registers that never came and registers that came
    // cut. The status is turned into a std::string because comparing the char pointers would
    // compare addresses.
    if (std::string(c.status) == "6/61") {
      EXPECT_TRUE(log.contains("Error: ATA output registers missing")) << c.name;
    } else if (std::string(c.status) != "0") {
      EXPECT_TRUE(log.contains("Error: ATA registers incomplete in the sense data")) << c.name;
    }
  }
}

TEST(QorAtaCmdSet, LogReadersRefuseAShortTransfer) {
  // The answer first, then the transport reports only `moved` bytes moved.
  auto shortened = [](QorTest::IoctlAnswer answer, uint32_t moved) -> QorTest::IoctlAnswer {
    // Captures by value, because the returned function is called after answer and moved have gone
    // out of scope.
    return [=](uint32_t code, void* out, uint32_t out_length, uint32_t* error) {
      // A failed call is passed on as it is; only a successful one has its length changed.
      if (!answer(code, out, out_length, error)) return false;
      if (code == QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT) {
        QorWin::ATA_PASS_THROUGH_DIRECT request;
        std::memcpy(&request, out, sizeof request);
        // The minimum can only lower the length, so a moved value equal to the full request leaves
        // it alone.
        request.DataTransferLength = std::min(request.DataTransferLength, moved);
        std::memcpy(out, &request, sizeof request);
      } else {
        // The direct and the buffered SCSI structures agree up to and beyond DataTransferLength,
        // so this header fits either. Only its own bytes are copied back, and what follows them in
        // the output stays as the answer wrote it.
        QorWin::SCSI_PASS_THROUGH header;
        std::memcpy(&header, out, sizeof header);
        header.DataTransferLength = std::min(header.DataTransferLength, moved);
        std::memcpy(out, &header, sizeof header);
      }
      return true;
    };
  };
  struct Case {
    const char* name;
    osl_bus_type transport;
    uint32_t moved;
    std::function<qor_status_t(QorAtaCmdSet&, QorBuffer&)> call;
    int code;
  };
  auto smartLog = [](QorAtaCmdSet& s, QorBuffer& d) { return s.smartReadLog(0x06, d, 0, false); };
  auto gpl = [](QorAtaCmdSet& s, QorBuffer& d) { return s.readLogExt(0x04, 1, false, d, 0, false); };
  auto gplDma = [](QorAtaCmdSet& s, QorBuffer& d) { return s.readLogDmaExt(0x04, 1, false, d, 0, false); };
  // The buffer holds two pages of 512 bytes. Every answer reports good status, so the length is
  // the only sign of a short transfer: 512 or 0 of 1024 bytes gives code 6, and 1024 gives 0.
  const Case cases[] = {
      {"SMART log, half of it natively", OSL_BUS_SATA, 512, smartLog, 6},
      {"GPL log, nothing moved natively", OSL_BUS_SATA, 0, gpl, 6},
      {"GPL log by DMA through a translator, one page of two", OSL_BUS_SAS, 512, gplDma, 6},
      {"GPL log, all of it", OSL_BUS_SAS, 1024, gpl, 0},
  };
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    bool native = c.transport == OSL_BUS_SATA;
    // All 1024 bytes are delivered in each case, whatever length is reported, so the readers have
    // to go by the length and not by the content.
    host->otherwise = shortened(native ? QorTest::ataAnswer(registers(0x50), Bytes(1024, 0xA5))
                                       : QorTest::scsiAnswer(0, {}, Bytes(1024, 0xA5)),
                                c.moved);
    Sender s(c.transport);
    QorBuffer data(1024, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(libCode(c.call(s.set, data)), c.code) << c.name;
  }
}
