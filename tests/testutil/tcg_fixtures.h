// TCG devices for tests: one over a drive answered from a script (replies
// no well-behaved TPer sends), and one over a simulated drive with a TPer,
// opened as the library opens drives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "sim/sim_tper.h"
#include "testutil/sim_drives.h"
#include "testutil/tcg_canned_dev.h"
#include "testutil/tcg_level0_bytes.h"
#include "testutil/tcg_wire.h"

namespace QorTest {

// The Session Manager's SyncSession and a good status list, opening a
// session.
inline std::vector<uint8_t> syncSession() {
  return {0xF8, 0xA8, 0,    0,    0,    0,    0,    0,    0,    0xFF, 0xA8, 0, 0, 0, 0,
          0,    0,    0xFF, 0x03, 0xF0, 0x05, 0x06, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
}

// A TPer's answer to the Get of the DataStore's Rows in the Table table
// (its size), in the Core or the Enterprise form.
inline std::vector<uint8_t> dataStoreRows(bool enterprise, uint32_t rows) {
  std::vector<uint8_t> value = {0x84, uint8_t(rows >> 24), uint8_t(rows >> 16), uint8_t(rows >> 8), uint8_t(rows)};
  std::vector<uint8_t> name = enterprise ? std::vector<uint8_t>{0xA4, 'R', 'o', 'w', 's'} : std::vector<uint8_t>{0x07};
  std::vector<uint8_t> open(enterprise ? 3 : 2, 0xF0), close(enterprise ? 3 : 2, 0xF1);
  return cat({open, {0xF2}, name, value, {0xF3}, close, {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1}});
}

// A drive answered from a script: the protocol list, Level 0, then the
// replies a test queues.
struct CannedTcg {
  explicit CannedTcg(const std::vector<uint8_t>& discovery) {
    drive.replies = {protocolListBytes({0x00, 0x01, 0x02}), discovery};
    bool supported = false;
    tcg.reset(DezozuDevlib::QorTcgDev::newQorTcgDev(device, supported));
    drive.transfers.clear();
    drive.sent.clear();
  }
  void reply(const std::vector<uint8_t>& payload) { drive.replies.push_back(framedReply(payload)); }
  // Whether any IF-SEND held the bytes.
  bool sentAny(const std::vector<uint8_t>& needle) const {
    return std::any_of(drive.sent.begin(), drive.sent.end(), [&](const auto& s) { return holds(s, needle); });
  }
  // A session: SyncSession, the method's reply, End of Session.
  void sessionReply(const std::vector<uint8_t>& payload) {
    reply(syncSession());
    reply(payload);
    reply({0xFA});
  }

  CannedTcgDev drive;
  DezozuDevlib::QorGenDev* device = &drive;
  std::unique_ptr<DezozuDevlib::QorTcgDev> tcg;
};

// A simulated SAS (or SATA) drive with a TPer described by tcgJson, and
// its TCG device.
struct SimTcg {
  explicit SimTcg(const std::string& tcgJson = "{}", bool sata = false)
      : drives(sata ? sataDriveJson(R"("tcg": )" + tcgJson) : sasDriveJson(R"("tcg": )" + tcgJson)),
        owned(DezozuDevlib::QorGenDev::newQorDevice("PHYSICALDRIVE0", 0, false, false)),
        device(owned.get()) {
    reopen();
    tper().clearTranscript();
    drives.drive(0).clearCommands();
  }
  // A new TCG device from fresh discovery data (what the drive says now).
  void reopen() {
    bool supported = false;
    tcg.reset(DezozuDevlib::QorTcgDev::newQorTcgDev(device, supported));
  }
  QordexSim::SimTper& tper() { return *drives.drive(0).tper(); }
  std::vector<QordexSim::SimTcgCall> calls() { return tper().calls(); }
  // Whether the TPer was asked to run the method on the object.
  bool called(uint64_t invoking, uint64_t method) {
    for (const auto& c : calls())
      if (c.invokingUid == invoking && c.methodUid == method) return true;
    return false;
  }
  bool sawEndOfSession() {
    for (const auto& e : tper().transcript())
      if (e.event == QordexSim::SimTcgEvent::EndOfSession) return true;
    return false;
  }

  VirtualDrives drives;
  std::unique_ptr<DezozuDevlib::QorGenDev> owned;
  DezozuDevlib::QorGenDev* device;
  std::unique_ptr<DezozuDevlib::QorTcgDev> tcg;
};

// The value of the item of that name (a test failure when there is none).
inline uint64_t itemValue(const std::vector<DezozuDevlib::_QorDataItem>& items, const std::string& name) {
  for (const auto& i : items)
    if (i.name == name) return i.value;
  ADD_FAILURE() << "no item " << name;
  return ~0ull;
}

}  // namespace QorTest
