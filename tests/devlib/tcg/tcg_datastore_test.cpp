// The DataStore table of the SSC devices: its size, chunked reads with
// their pause, chunked writes, and the bounds of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "osl/osl_time.h"
#include "sim/sim_tper_locking.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_fixtures.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

using namespace DezozuDevlib;
using qortest::libCode;
using QordexSim::SimTcgValue;
using QorTest::CannedTcg;
using QorTest::SimTcg;
namespace Uid = QordexSim::SimTcgUid;

namespace {

using Bytes = std::vector<uint8_t>;

// The waits the library asks for, each with the number of DataStore calls
// the TPer had seen by then.
struct Wait {
  unsigned ms;
  size_t callsBefore;
};
// The sleeper hook is a plain function that receives only the milliseconds, so the recorder
// reaches its state through these two pointers. RecordedWaits sets and clears them.
std::vector<Wait>* gWaits = nullptr;
QordexSim::SimTper* gTper = nullptr;

size_t dataStoreCalls(const QordexSim::SimTper& tper) {
  size_t n = 0;
  for (const auto& c : tper.calls()) n += c.invokingUid == Uid::kDataStore;
  return n;
}

// Returns at once instead of sleeping, which keeps the tests fast. It uses gWaits unchecked, so it
// may be installed only while a RecordedWaits is alive; without a TPer the call count is simply 0.
void recordWait(unsigned ms) { gWaits->push_back({ms, gTper ? dataStoreCalls(*gTper) : 0}); }

// Installs the recorder for its own lifetime. Keep one alive at a time: the destructor nulls the
// shared pointers and does not restore earlier ones, so an outer instance would be left without
// its list.
struct RecordedWaits {
  explicit RecordedWaits(QordexSim::SimTper* tper = nullptr) {
    gWaits = &waits;
    gTper = tper;
    previous = osl_clib_set_sleeper(recordWait);
  }
  ~RecordedWaits() {
    // The previous sleeper goes back before the pointers are cleared, so recordWait can't be
    // called with gWaits already null.
    osl_clib_set_sleeper(previous);
    gWaits = nullptr;
    gTper = nullptr;
  }
  std::vector<Wait> waits;
  osl_sleeper_t previous;
};

// Hands out copies, so the result stays usable after the transcript is cleared. Session calls are
// left out, and the indexes count DataStore Gets and Sets alone.
std::vector<QordexSim::SimTcgCall> dataStoreCallsOf(SimTcg& d) {
  std::vector<QordexSim::SimTcgCall> out;
  for (const auto& c : d.calls())
    if (c.invokingUid == Uid::kDataStore) out.push_back(c);
  return out;
}

// A named integer pair. In a Get, name 1 carries the first byte and name 2 the last; in a Set,
// name 0 carries the offset.
SimTcgValue cell(uint64_t name, uint64_t value) { return SimTcgValue::named(SimTcgValue::uint(name), SimTcgValue::uint(value)); }

const char kTable4096[] = R"({"datastore_size": 4096})";

}  // namespace

TEST(TcgDataStore, ReadsInChunksWithAPauseBeforeEach) {
  SimTcg d(kTable4096);
  Bytes& table = d.tper().locking().dataStore;
  // The values repeat every 256 bytes, so chunks 1024 apart look alike; the start offsets checked
  // further down are what tells them apart.
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7);
  RecordedWaits waits(&d.tper());
  QorLogBuffer out;
  // Length 0 asks for everything from the offset to the end of the table: 4096 - 100 = 3996 bytes.
  ASSERT_EQ(d.tcg->readDataStoreTable(out, 100, 0, 0, ""), 0);
  ASSERT_EQ(out.getLength(), 3996u);
  EXPECT_TRUE(std::equal(table.begin() + 100, table.end(), out.getBuffer()));
  EXPECT_EQ(out.getName(), "TCG Datastore table");

  auto calls = dataStoreCallsOf(d);
  // Three full chunks lead from 100 to 3172, and 4096 - 3172 leaves 924. The end sent in a Get is
  // inclusive, so the first one asks for 100 to 1123, hence the - 1 below.
  const uint64_t starts[] = {100, 1124, 2148, 3172}, lengths[] = {1024, 1024, 1024, 924};
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(calls[i].params.size(), 1u);
    EXPECT_EQ(calls[i].params[0], SimTcgValue::list({cell(1, starts[i]), cell(2, starts[i] + lengths[i] - 1)}))
        << simTcgDescribe(calls[i].params);
  }
  ASSERT_EQ(waits.waits.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(waits.waits[i].ms, 100u);
    EXPECT_EQ(waits.waits[i].callsBefore, i) << "the wait comes before Get " << i;
  }
}

TEST(TcgDataStore, ReadBounds) {
  SimTcg d(kTable4096);
  // No call counts are needed here; the recorder is present so that the pause before a Get does
  // not really sleep.
  RecordedWaits waits;
  QorLogBuffer out;
  {
    QorTest::LogCapture log;
    // 4000 + 97 is 4097, one byte past the table. The log line has to carry the limit and both
    // inputs, as they were passed.
    EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 4000, 97, 0, "")), 6);
    EXPECT_TRUE(log.contains("Critical: Invalid buffer length [Max data size = 4096] [Input:Offset = 4000] "
                             "[Input:Length = 97]\n"))
        << log.text();
  }
  EXPECT_EQ(d.tcg->readDataStoreTable(out, 4000, 96, 0, ""), 0) << "exactly at the end";
  EXPECT_EQ(out.getLength(), 96u);
  // A sum past 32 bits does not wrap into the table.
  EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 0xFFFFFFF0u, 0x20, 0, "")), 6);

  // The table's own size bounds the read: no 1024-byte floor.
  SimTcg small(R"({"datastore_size": 512})");
  EXPECT_EQ(libCode(small.tcg->readDataStoreTable(out, 0, 1024, 0, "")), 6);
  EXPECT_TRUE(dataStoreCallsOf(small).empty());
}

TEST(TcgDataStore, WritesInChunks) {
  SimTcg d(kTable4096);
  QorBuffer data(3000, QOR_BIG_ENDIAN);
  for (unsigned i = 0; i < 3000; ++i) data[i] = uint8_t(i * 13 + 1);
  ASSERT_EQ(d.tcg->writeDataStoreTable(data, 0, 0, ""), 0);
  auto calls = dataStoreCallsOf(d);
  // Two full chunks cover 2048 of the 3000 bytes, so the last Set carries 952.
  const uint64_t offsets[] = {0, 1024, 2048}, lengths[] = {1024, 1024, 952};
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(calls[i].params.size(), 2u);
    EXPECT_EQ(calls[i].params[0], cell(0, offsets[i]));
    // The second parameter is the named value of the Set; its item 1 is the byte string itself,
    // whose length is the size of the chunk.
    EXPECT_EQ(calls[i].params[1].items.at(1).bytes.size(), lengths[i]);
  }
  const Bytes& table = d.tper().locking().dataStore;
  EXPECT_TRUE(std::equal(data.getBuffer(), data.getBuffer() + 3000, table.begin()));

  // Past the end: refused whole, nothing sent.
  d.tper().clearTranscript();
  // 2000 + 3000 would end at 5000. The whole write is refused up front, so the 2096 bytes that
  // would have fitted are not written either.
  EXPECT_EQ(libCode(d.tcg->writeDataStoreTable(data, 2000, 0, "")), 6);
  EXPECT_EQ(libCode(d.tcg->writeDataStoreTable(data, 4096, 0, "")), 6);
  EXPECT_TRUE(dataStoreCallsOf(d).empty());
}

TEST(TcgDataStore, AccessFollowsTheAces) {
  SimTcg d(R"({"datastore_size": 4096, "pins": {"User2": "u2"}})");
  RecordedWaits waits;
  QorLogBuffer out;
  EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 0, 16, 2, "u2")), 188) << "Users may not read yet";
  // Only the read list is filled. The write list stays empty, which is why User2's read below
  // succeeds while the write still ends in 186.
  std::vector<_QorTcgUserAcs> get = {{0, 0}, {2, 0}}, set;
  ASSERT_EQ(d.tcg->setDataStoreAcs(get, set, false, false, ""), 0);
  EXPECT_EQ(d.tcg->readDataStoreTable(out, 0, 16, 2, "u2"), 0);
  QorBuffer data(16, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(d.tcg->writeDataStoreTable(data, 0, 2, "u2")), 186) << "nor write";
}

// The table is as long as its Rows in the Table table, which anyone in the
// Locking SP may read; Level 0's maximum (or the SSC's default) bounds it
// and stands when the TPer does not say.
TEST(TcgDataStore, TableSize) {
  struct Case {
    const char* json;
    uint32_t size;
  } cases[] = {
      {R"({"ssc": "opal2", "datastore_size": 4096})", 4096},
      {R"({"ssc": "opal2", "datastore_size": 4096, "datastore_max": 1048576})", 4096},
      {R"({"ssc": "pyrite2", "datastore_size": 8192, "datastore_max": 1024})", 1024},
      {R"({"ssc": "enterprise", "datastore_size": 4096})", 4096},
      {R"({"ssc": "enterprise", "datastore_size": 4096, "datastore_feature": true})", 4096},
      {R"({"ssc": "opal2", "datastore_size": 0})", 0xA00000},
      {R"({"ssc": "pyrite", "datastore_size": 0})", 0x20000},
      {R"({"ssc": "enterprise", "datastore_size": 0})", 0x400},
  };
  for (const Case& c : cases) {
    SimTcg d(c.json);
    uint32_t size = 0;
    EXPECT_EQ(d.tcg->getDataStoreTableSize(size), 0) << c.json;
    EXPECT_EQ(size, c.size) << c.json;
    // One StartSession and one Get: finding the size costs a single session, and the size comes
    // back even when the TPer reports no rows.
    auto calls = d.calls();
    ASSERT_EQ(calls.size(), 2u) << c.json;
    EXPECT_EQ(calls[0].params.size(), 3u) << "an anonymous session";
    EXPECT_EQ(calls[0].params[2], SimTcgValue::uint(0)) << "for reading";
    // The mask keeps the upper half of the UID, which names the table, and leaves the row in the
    // lower half open.
    EXPECT_EQ(calls[1].invokingUid & 0xFFFFFFFF00000000ull, 0x0000000100000000ull) << "the Table table";
    EXPECT_TRUE(d.sawEndOfSession());
  }
  // A read of the whole table ends at its Rows, not at Level 0's maximum;
  // a read of nothing at its end sends no Get.
  SimTcg d(R"({"datastore_size": 4096, "datastore_max": 1048576})");
  RecordedWaits waits;
  QorLogBuffer out;
  ASSERT_EQ(d.tcg->readDataStoreTable(out, 0, 0, 0, ""), 0);
  EXPECT_EQ(out.getLength(), 4096u);
  d.tper().clearTranscript();
  // An offset equal to the size is valid as long as nothing is asked for. Here length 0 means the
  // remaining zero bytes, not the whole table; one byte more, below, gives code 6.
  ASSERT_EQ(d.tcg->readDataStoreTable(out, 4096, 0, 0, ""), 0);
  EXPECT_TRUE(dataStoreCallsOf(d).empty());
  EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 4096, 1, 0, "")), 6);
}

TEST(TcgDataStore, GetRepliesOfTheWrongShape) {
  // The second group of four bytes in the 0202h descriptor, 00 00 10 00, is the maximum table
  // size, 4096, so the 16-byte reads below pass the bounds check and reach the Get.
  const Bytes discovery = QorTest::discoveryBytes(
      {QorTest::lockingDesc(0x0B), QorTest::sscDesc(0x0203, 0x07FE),
       QorTest::featureDesc(0x0202, {0, 0, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 1})});
  // End of data followed by the status list; its first number is 0 for success, and the failing
  // case below puts 01 there.
  const Bytes status = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
  auto reply = [&](Bytes body) {
    body.insert(body.end(), status.begin(), status.end());
    return body;
  };
  struct Case {
    const char* name;
    Bytes payload;
    int code;
  } cases[] = {
      {"16 bytes as asked", reply({0xF0, 0xD0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xF1}), 0},
      {"shorter than asked", reply({0xF0, 0xA4, 1, 2, 3, 4, 0xF1}), 188},
      {"an empty byte string", reply({0xF0, 0xA0, 0xF1}), 188},
      {"an integer", reply({0xF0, 0x05, 0xF1}), 188},
      {"a failed status", {0xF0, 0xF1, 0xF9, 0xF0, 0x01, 0x00, 0x00, 0xF1}, 188},
  };
  for (const Case& c : cases) {
    CannedTcg d(discovery);
    // Canned replies are used up in the order the library asks: the session, the Rows of the Table
    // table, the Get under test, then the answer to End of Session. A change in the library's call
    // order shifts them all.
    d.reply(QorTest::syncSession());
    d.reply(QorTest::dataStoreRows(false, 4096));
    d.reply(c.payload);
    d.reply({0xFA});
    RecordedWaits waits;
    QorLogBuffer out;
    EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 0, 16, 0, "pw")), c.code) << c.name;
  }
}

// A TPer whose Rows and Level 0 maximum both claim 4 GiB: the read takes
// memory for the chunks that arrive, not for the claim, and a failure after
// two of them leaves the result as it was.
TEST(TcgDataStore, AWholeTableReadIsNotSizedByTheClaim) {
  const Bytes discovery = QorTest::discoveryBytes(
      {QorTest::lockingDesc(0x0B), QorTest::sscDesc(0x0203, 0x07FE),
       QorTest::featureDesc(0x0202, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})});
  // D4 00 encodes the length 400h, which is 1024, a full chunk. The bytes added after the data
  // close the result list and report success.
  Bytes chunk = {0xF0, 0xD4, 0x00};  // a 1024-byte string
  chunk.insert(chunk.end(), 1024, 0x5A);
  chunk.insert(chunk.end(), {0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1});
  CannedTcg d(discovery);
  d.reply(QorTest::syncSession());
  d.reply(QorTest::dataStoreRows(false, 0xFFFFFFFF));
  d.reply(chunk);
  d.reply(chunk);
  d.reply({0xF0, 0xF1, 0xF9, 0xF0, 0x3F, 0x00, 0x00, 0xF1});  // FAIL
  d.reply({0xFA});
  RecordedWaits waits;
  QorLogBuffer out;
  EXPECT_EQ(libCode(d.tcg->readDataStoreTable(out, 0, 0, 0, "pw")), 188);
  // The two good chunks had already brought 2048 bytes, yet the caller gets none of them: the
  // result is handed over only when the whole read has succeeded.
  EXPECT_EQ(out.getLength(), 0u);
  EXPECT_EQ(waits.waits.size(), 3u) << "three Gets";
}
