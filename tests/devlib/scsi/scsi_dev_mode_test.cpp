// QorScsiDev's mode-page slots against simulated SAS drives: the page
// directory, one page merged from its four value lists, the block
// descriptor, and the writing of a page back.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sas_mode_sense_hook.h"
#include "testutil/dir_entries.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

constexpr uint8_t kModeSense10 = 0x5A, kModeSelect6 = 0x15, kModeSelect10 = 0x55;
constexpr uint8_t kCaching = 0x08, kInfoExceptions = 0x1C;
// Both mode-command forms: the drive's own (10-byte), and a drive that
// knows only the 6-byte commands.
constexpr char kSixByteOnly[] = R"("unsupported_opcodes": ["0x5A", "0x55"])";

using Entry = QorTest::DirEntry;

std::vector<Entry> entries(const QorDevGenData<_QorDirEntry>& dir) { return QorTest::scsiDirEntries(dir); }

const _QorModeItem* item(const QorDevGenData<_QorModeItem>& holder, const std::string& mnemonic) {
  for (const auto& i : holder.items)
    if (i.mnemonic == mnemonic) return &i;
  return nullptr;
}

std::vector<std::string> mnemonics(const QorDevGenData<_QorModeItem>& holder) {
  std::vector<std::string> out;
  for (const auto& i : holder.items) out.push_back(i.mnemonic);
  return out;
}

std::vector<const QordexSim::SimCommandRecord*> sent(QorTest::VirtualDrives& drives, size_t n, uint8_t opcode) {
  std::vector<const QordexSim::SimCommandRecord*> out;
  for (const auto& c : drives.commands(n))
    if (c.opcode() == opcode) out.push_back(&c);
  return out;
}

}  // namespace

// The drive's pages in its order, the Control Extension subpage with its
// subpage code, in either mode-command form.
TEST(ScsiDevMode, DirectoryOfTheDrive) {
  const std::vector<Entry> expected = {
      {0x01, {0}, "Read-Write Error Recovery mode page"},
      {0x08, {0}, "Caching mode page"},
      {0x0A, {0}, "Control mode page"},
      {0x0A, {0x01}, "Control Extension mode page"},
      {0x1C, {0}, "Informational Exceptions Control mode page"},
  };
  for (const char* form : {"", kSixByteOnly}) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(form));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorDevGenData<_QorDirEntry> dir;
    ASSERT_EQ(dev.readModeDir(dir), 0u) << form;
    EXPECT_EQ(entries(dir), expected) << form;
    ASSERT_EQ(dir.buffers.size(), 1u) << form;
    EXPECT_EQ(dir.buffers[0]->getName(), "Mode directory") << form;
  }
}

// A page 00h/00h ends the list even with pages after it; a page in the
// subpage format advances by 4 + its 16-bit length (its data would read
// as pages if its second byte were taken as the length).
TEST(ScsiDevMode, DirectoryWalk) {
  const Bytes pages = {
      0x81, 0x02, 0xC0, 0x14,                          // 01h, 2 bytes
      0x4A, 0x01, 0x00, 0x06, 0x08, 0x02, 0, 0, 0, 0,  // 0Ah/01h, 6 bytes that look like page 08h
      0x5C, 0x02, 0x00, 0x00,                          // 1Ch/02h, empty
      0x00, 0x02, 0x00, 0x00,                          // 00h/00h: the end
      0x08, 0x02, 0x00, 0x00,                          // never listed
  };
  Bytes data = {0, 0, 0, 0, 0, 0, 0, 0};
  data.insert(data.end(), pages.begin(), pages.end());
  data[1] = uint8_t(data.size() - 2);
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorTest::ModeSenseHookDrive::addTo(drives, [data](QordexSim::SimDrive&, const QordexSim::SimScsiCommand& cmd) {
    return QordexSim::simRespond(cmd, data, uint64_t(cmd.cdb[7]) << 8 | cmd.cdb[8]);
  });
  QorScsiDev dev("PHYSICALDRIVE1", false);
  QorDevGenData<_QorDirEntry> dir;
  ASSERT_EQ(dev.readModeDir(dir), 0u);
  EXPECT_EQ(entries(dir), (std::vector<Entry>{{0x01, {0}, "Read-Write Error Recovery mode page"},
                                              {0x0A, {0x01}, "Control Extension mode page"},
                                              {0x1C, {0x02}, "Logical Block Provisioning mode page"}}));
}

// The Caching page through its own class, each parameter merged from the
// four lists: the current value the drive was changed to, the default and
// saved values it keeps, and changeable only where the changeable values
// have bits. Header items come first and never change.
TEST(ScsiDevMode, PageItemsMergeTheFourLists) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QordexSim::simSas(drives.drive(0)).modePages().setCurrentBit(kCaching, 2, 2, false);  // WCE off
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorModeItem> holder;
  ASSERT_EQ(dev.readModePage(kCaching, 0, holder, true), 0u);

  ASSERT_EQ(holder.buffers.size(), 4u);
  const char* labels[] = {"Current", "Default", "Saved", "Changeable"};
  for (size_t i = 0; i < 4; ++i) {
    auto* buffer = dynamic_cast<QorScsiCachingModeBuffer*>(holder.buffers[i].get());
    ASSERT_NE(buffer, nullptr) << i;
    EXPECT_EQ(buffer->getValuesLabel(), labels[i]);
  }
  std::vector<std::string> header = {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "LLBA", "BDL"};
  std::vector<std::string> got = mnemonics(holder);
  ASSERT_GE(got.size(), header.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), header);
  for (size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(holder.items[i].read_only, 1) << header[i];
    EXPECT_EQ(holder.items[i].changeable, 0) << header[i];
  }
  EXPECT_NE(holder.items[0].value, 0u);  // the changeable list's mode data length too

  const struct {
    const char* mnemonic;
    uint64_t value, defaultValue, savedValue, mask;
    uint8_t changeable;
  } rows[] = {
      {"WCE", 0, 1, 1, 1, 1},
      {"RCD", 0, 0, 0, 1, 1},
      {"IC", 0, 0, 0, 1, 0},
      {"NCS", 0x20, 0x20, 0x20, 0xFF, 1},
      {"MAXPF", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0},
  };
  for (const auto& r : rows) {
    const _QorModeItem* i = item(holder, r.mnemonic);
    ASSERT_NE(i, nullptr) << r.mnemonic;
    EXPECT_EQ(i->value, r.value) << r.mnemonic;
    EXPECT_EQ(i->default_value, r.defaultValue) << r.mnemonic;
    EXPECT_EQ(i->saved_value, r.savedValue) << r.mnemonic;
    EXPECT_EQ(i->mask, r.mask) << r.mnemonic;
    EXPECT_EQ(i->changeable, r.changeable) << r.mnemonic;
    EXPECT_EQ(i->read_only, 0) << r.mnemonic;
  }

  QorDevGenData<_QorModeItem> plain;
  ASSERT_EQ(dev.readModePage(kCaching, 0, plain, false), 0u);
  EXPECT_EQ(plain.items.size(), holder.items.size() - header.size());
  EXPECT_EQ(plain.items.at(0).mnemonic, "IC");
}

// A subpage of a page with a class of its own is shown by the generic
// class under its name from the name table: the header items only.
TEST(ScsiDevMode, SubpageUsesTheGenericClass) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QordexSim::simSas(drives.drive(0)).modePages().addPage({0x48, 0x01, 0x00, 0x04, 1, 2, 3, 4}, {0xFF, 0, 0, 0});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorModeItem> holder;
  ASSERT_EQ(dev.readModePage(kCaching, 0x01, holder, true), 0u);
  ASSERT_EQ(holder.buffers.size(), 4u);
  auto* buffer = dynamic_cast<QorScsiGenericModeBuffer*>(holder.buffers[0].get());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->getName(), "Caching mode page-Subpage:0x01");
  EXPECT_EQ(buffer->getSubPageId(), 0x01);
  EXPECT_EQ(holder.items.size(), 6u);
  for (const auto& i : holder.items) EXPECT_EQ(i.changeable, 0) << i.mnemonic;
}

// A drive that refuses page controls other than the current values (many
// refuse saved values with ILLEGAL REQUEST, SAVING PARAMETERS NOT
// SUPPORTED; some default or changeable values with INVALID FIELD IN CDB):
// the page still comes, every page control is asked, the refused columns
// are missing from every item and their buffers left out, the others as the
// drive gives them.
TEST(ScsiDevMode, RefusedPageControlsAreMissingColumns) {
  struct Case {
    const char* refused;
    std::vector<std::string> labels;
    bool hasDefault, hasSaved, hasChangeable;
  };
  const Case cases[] = {
      {"[3]", {"Current", "Default", "Changeable"}, true, false, true},
      {"[2]", {"Current", "Saved", "Changeable"}, false, true, true},
      {"[1]", {"Current", "Default", "Saved"}, true, true, false},
      {"[1, 2, 3]", {"Current"}, false, false, false},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(std::string(R"("refused_page_controls": )") + c.refused));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorDevGenData<_QorModeItem> holder;
    ASSERT_EQ(dev.readModePage(kCaching, 0, holder, true), 0u) << c.refused;
    std::vector<std::string> labels;
    for (const auto& buffer : holder.buffers)
      labels.push_back(dynamic_cast<QorScsiModeBuffer&>(*buffer).getValuesLabel());
    EXPECT_EQ(labels, c.labels) << c.refused;
    const _QorModeItem* wce = item(holder, "WCE");
    ASSERT_NE(wce, nullptr) << c.refused;
    EXPECT_EQ(wce->value, 1u) << c.refused;
    EXPECT_EQ(wce->has_default, c.hasDefault) << c.refused;
    EXPECT_EQ(wce->default_value, c.hasDefault ? 1u : 0u) << c.refused;
    EXPECT_EQ(wce->has_saved, c.hasSaved) << c.refused;
    EXPECT_EQ(wce->saved_value, c.hasSaved ? 1u : 0u) << c.refused;
    EXPECT_EQ(wce->has_changeable, c.hasChangeable) << c.refused;
    EXPECT_EQ(wce->changeable, c.hasChangeable ? 1 : 0) << c.refused;
    std::vector<int> controls;
    for (const auto* sense : sent(drives, 0, kModeSense10)) controls.push_back(sense->cdb[2] >> 6);
    EXPECT_EQ(controls, (std::vector<int>{0, 0, 2, 3, 1})) << c.refused;  // length probe, then the four
    // A drive without saved values shows its pages not saveable, so the
    // page goes back without asking to save it.
    QorDevGenData<_QorModeItem> plain;
    ASSERT_EQ(dev.readModePage(kCaching, 0, plain, false), 0u) << c.refused;
    EXPECT_EQ(dev.writeModePage(plain, QOR_MODE_SET_ITEMS), 0u) << c.refused;
  }
}

// Any other failure of a page control ends the read: a saved-values MODE
// SENSE that fails with HARDWARE ERROR gives its status, the holder stays
// empty, and the changeable values are never asked for.
TEST(ScsiDevMode, FailedSavedValuesRead) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(
      R"("faults": [{"type": "check_condition", "opcode": "0x5A", "after": 3, "times": 1,)"
      R"( "sense_key": 4, "asc": 68, "ascq": 0}])"));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorModeItem> holder;
  EXPECT_EQ(libCode(dev.readModePage(kCaching, 0, holder, true)), 113);
  EXPECT_TRUE(holder.items.empty());
  EXPECT_TRUE(holder.buffers.empty());
  std::vector<int> controls;
  for (const auto* c : sent(drives, 0, kModeSense10)) controls.push_back(c->cdb[2] >> 6);
  EXPECT_EQ(controls, (std::vector<int>{0, 0, 2, 3}));  // length probe, current, default, saved
}

// Unchanged items go back as the drive's current values, saved (SP) as the
// page's PS bit says; a changed item lands in the drive.
TEST(ScsiDevMode, WriteBackAfterRead) {
  for (const char* form : {"", kSixByteOnly}) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(form));
    auto& pages = QordexSim::simSas(drives.drive(0)).modePages();
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorDevGenData<_QorModeItem> holder;
    ASSERT_EQ(dev.readModePage(kCaching, 0, holder, false), 0u) << form;
    Bytes before = pages.sense(kCaching, 0, QordexSim::kPcCurrent).at(0);
    ASSERT_EQ(dev.writeModePage(holder, QOR_MODE_SET_ITEMS), 0u) << form;
    uint8_t select = *form == 0 ? kModeSelect10 : kModeSelect6;
    auto selects = sent(drives, 0, select);
    ASSERT_EQ(selects.size(), 1u) << form;
    EXPECT_EQ(selects[0]->cdb[1], 0x11) << form;  // PF and SP
    unsigned headerLength = *form == 0 ? 8 : 4;
    Bytes page(selects[0]->dataOut.begin() + headerLength, selects[0]->dataOut.end());
    before[0] &= 0x7F;  // PS is reserved in MODE SELECT
    EXPECT_EQ(page, before) << form;

    QorDevGenData<_QorModeItem> again;
    ASSERT_EQ(dev.readModePage(kCaching, 0, again, false), 0u) << form;
    for (auto& i : again.items)
      if (i.mnemonic == "WCE") i.value = 0;
    ASSERT_EQ(dev.writeModePage(again, QOR_MODE_SET_ITEMS), 0u) << form;
    EXPECT_FALSE(pages.currentBit(kCaching, 2, 2)) << form;
    EXPECT_EQ(pages.sense(kCaching, 0, QordexSim::kPcSaved).at(0)[2] & 0x04, 0) << form;
  }
}

// What writeModePage refuses before sending anything.
TEST(ScsiDevMode, WriteRefusals) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorModeItem> empty;
  QorDevGenData<_QorModeItem> noItems;
  noItems.addBuffer(new QorScsiCachingModeBuffer(28, 10, "Current"));
  QorDevGenData<_QorModeItem> notMode;
  notMode.addBuffer(new QorBuffer(28, QOR_BIG_ENDIAN));
  notMode.addItem(_QorModeItem("Writeback cache enable", "WCE", 1, 1, 0));
  const struct {
    const char* name;
    QorDevGenData<_QorModeItem>* holder;
    _QorModeSetInputType mode;
  } rows[] = {
      {"no buffer", &empty, QOR_MODE_SET_ITEMS},
      {"no buffer, buffer mode", &empty, QOR_MODE_SET_BUFFER},
      {"no items", &noItems, QOR_MODE_SET_ITEMS},
      {"not a mode buffer", &notMode, QOR_MODE_SET_ITEMS},
  };
  for (const auto& r : rows) EXPECT_EQ(libCode(dev.writeModePage(*r.holder, r.mode)), 118) << r.name;
  EXPECT_TRUE(sent(drives, 0, kModeSelect10).empty());
}

// Sending a buffer as the caller changed it: SP is the PS bit of the page
// wherever the header and block descriptors put it, never a fixed byte.
TEST(ScsiDevMode, WriteBufferSavesAsThePageSays) {
  const Bytes infoExceptions = {0x1C, 0x0A, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto withPs = [&](bool ps, uint8_t timerByte) {
    Bytes page = infoExceptions;
    if (ps) page[0] |= 0x80;
    page[4] = timerByte;
    return page;
  };
  const Bytes longDescriptor = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};  // capacity kept, 512
  const struct {
    const char* name;
    bool sixByte;
    Bytes header;
    Bytes descriptor;
    bool ps;
    uint8_t timerByte;  // what a fixed byte 8 would read
  } rows[] = {
      {"6-byte, PS set, byte 8 clear", true, {0, 0, 0, 0}, {}, true, 0x00},
      {"6-byte, PS clear, byte 8 set", true, {0, 0, 0, 0}, {}, false, 0x80},
      {"10-byte long LBA descriptor, PS set", false, {0, 0, 0, 0, 1, 0, 0, 16}, longDescriptor, true, 0x00},
      {"10-byte, no descriptor, PS clear", false, {0, 0, 0, 0, 0, 0, 0, 0}, {}, false, 0x80},
  };
  for (const auto& r : rows) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(r.sixByte ? kSixByteOnly : ""));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    Bytes list = r.header;
    list.insert(list.end(), r.descriptor.begin(), r.descriptor.end());
    Bytes page = withPs(r.ps, r.timerByte);
    list.insert(list.end(), page.begin(), page.end());
    if (r.sixByte)
      list[0] = uint8_t(list.size() - 1);
    else
      list[1] = uint8_t(list.size() - 2);
    int form = r.sixByte ? kModeCmd6 : kModeCmd10;
    auto* buffer = new QorScsiInfoExcpCtrlModeBuffer(unsigned(list.size()), form, "Current");
    buffer->copyData(list.data(), unsigned(list.size()), 0);
    QorDevGenData<_QorModeItem> holder;
    holder.addBuffer(buffer);
    ASSERT_EQ(dev.writeModePage(holder, QOR_MODE_SET_BUFFER), 0u) << r.name;
    auto selects = sent(drives, 0, r.sixByte ? kModeSelect6 : kModeSelect10);
    ASSERT_EQ(selects.size(), 1u) << r.name;
    EXPECT_EQ(selects[0]->cdb[1] & 1, r.ps ? 1 : 0) << r.name;
    EXPECT_EQ(QordexSim::simSas(drives.drive(0)).modePages().sense(kInfoExceptions, 0, 0).at(0)[4], r.timerByte)
        << r.name;
  }
}

// The header and the block descriptor of either form, in one buffer cut
// to its mode data: the long LBA descriptor where the 10-byte form may ask
// for it; the 6-byte form asks for at most 255 bytes.
TEST(ScsiDevMode, BlockDescriptor) {
  const struct {
    const char* form;
    unsigned length;
    std::vector<std::string> items;
    uint64_t blocks;
  } rows[] = {
      {"", 24, {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "LLBA", "BDL", "NLB", "LBL"}, 23437770752u},
      {kSixByteOnly, 12, {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "BDL", "NLB", "LBL"}, 0xFFFFFFFFu},
  };
  for (const auto& r : rows) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(r.form));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorDevGenData<_QorModeItem> holder;
    ASSERT_EQ(dev.readModeDesc(holder, true), 0u) << r.form;
    ASSERT_EQ(holder.buffers.size(), 1u) << r.form;
    auto* buffer = dynamic_cast<QorScsiModeBuffer*>(holder.buffers[0].get());
    ASSERT_NE(buffer, nullptr) << r.form;
    EXPECT_EQ(buffer->getName(), "SCSI Mode block descriptor") << r.form;
    EXPECT_EQ(buffer->getPageId(), 0) << r.form;
    EXPECT_EQ(buffer->getLength(), r.length) << r.form;
    EXPECT_EQ(mnemonics(holder), r.items) << r.form;
    EXPECT_EQ(item(holder, "NLB")->value, r.blocks) << r.form;
    EXPECT_EQ(item(holder, "LBL")->value, 512u) << r.form;

    QorDevGenData<_QorModeItem> plain;
    ASSERT_EQ(dev.readModeDesc(plain, false), 0u) << r.form;
    EXPECT_EQ(mnemonics(plain), (std::vector<std::string>{"NLB", "LBL"})) << r.form;
    const auto& cdb = drives.commands(0).back().cdb;
    if (*r.form != 0) {
      EXPECT_EQ(cdb.at(4), 255) << "allocation length of MODE SENSE(6)";
    }
  }
}
