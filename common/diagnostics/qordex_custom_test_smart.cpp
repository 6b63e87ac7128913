// The SMART data collection test, the SMART-trip check and the SMART
// attribute detail test.
#include <cstdio>
#include <memory>

#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_smart.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/qordex_handler_run.h"

// Reads SMART figures from a drive and leaves them twice: as report text in m_details and as an
// item tree in m_result. run takes one of two paths, attributes joined with their thresholds, or
// the information list that also serves the trip check. On both paths the commands execute first,
// the text is written only if they succeed, and the items are added even if they fail. A command's
// failure outranks a failure to build the items, so the returned status names the earlier cause.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexSmartAttr;
using QordexCmdlib::QorDexSmartAttrThresh;
using QordexCmdlib::QorDexSmartInfo;

namespace QordexHandlers {
namespace {

const std::string kDashes105(105, '-');
const std::string kDashes126(126, '-');
// The heading and the rows share this format so that their columns line up. Every column is a
// string, which is why numbers go through hexOf first. The widths are minimums: a name over 48
// characters is not cut but pushes the rest of its row to the right.
const char kAttrFormat[] = "%-6s%-48s%-12s%-16s%-12s%-17s%-17s";

// The value is passed twice, so one helper serves formats with one or two conversions; printf
// ignores a surplus argument. With "%llu [0x%llX]" the value 10 gives "10 [0xA]". The longest such
// text has 41 characters and fits the buffer.
std::string hexOf(const char* format, unsigned long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value, value);
  return text;
}

}  // namespace

// The caller owns the returned object; collectAttributes puts it in a unique_ptr at once, so it is
// freed on an early return or a throw as well.
QorDexSmartAttr* CliCmdCustomTests::CliCustomTestSmartData::newAttributeQuery(const std::string& deviceId) {
  return new QorDexSmartAttr(deviceId, "", 0);
}

QorDexSmartAttrThresh* CliCmdCustomTests::CliCustomTestSmartData::newThresholdQuery(const std::string& deviceId) {
  return new QorDexSmartAttrThresh(deviceId, "", 0);
}

// A status that is already nonzero skips the collection and is returned unchanged, so a failed
// test does not query the drive again when run a second time.
qor_status_t CliCmdCustomTests::CliCustomTestSmartData::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) m_status = readsAttributes() ? collectAttributes(deviceId) : collectInfo(deviceId);
  m_percent = 100;
  return m_status;
}

// A thrown status is the result here without the last-error line, and any
// other exception code 1 without a message.
qor_status_t CliCmdCustomTests::CliCustomTestSmartData::collectAttributes(const std::string& deviceId) {
  try {
    std::unique_ptr<QorDexSmartAttr> attributeQuery(newAttributeQuery(deviceId));
    std::unique_ptr<QorDexSmartAttrThresh> thresholdQuery(newThresholdQuery(deviceId));
    QorDexSmartAttr& attributes = *attributeQuery;
    QorDexSmartAttrThresh& thresholds = *thresholdQuery;
    // Thresholds are read only after the attributes succeed, so a sense code kept here belongs to
    // the last command that was executed.
    qor_status_t status = attributes.execute();
    if (keepsSenseCode()) m_senseCode = attributes.getCmdSenseCode();
    if (status == 0) {
      status = thresholds.execute();
      if (keepsSenseCode()) m_senseCode = thresholds.getCmdSenseCode();
    }
    qor_status_t lookups = 0;
    // An empty threshold table turns a successful read into code 1, but only at the end: the text
    // and the items are still produced first.
    if (status == 0) {
      printSmartAttributes(attributes, thresholds, deviceId);
      lookups = thresholds.itemCount() == 0 ? QOR_LIB_STATUS(1) : 0;
    }
    qor_status_t items = addSmartAttributeItems(attributes, thresholds, deviceId);
    if (status != 0) return status;
    if (lookups != 0) return lookups;
    return items;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliCmdCustomTests::CliCustomTestSmartData::collectInfo(const std::string& deviceId) {
  return handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    // The two flags are opposites, so one query class serves both tests, in one mode or the other.
    QorDexSmartInfo info(deviceId, false, 0xFFFFFFFFu, isTripCheck(), !isTripCheck(), 0);
    qor_status_t status = info.execute();
    m_senseCode = info.getCmdSenseCode();
    if (status == 0) {
      // The trip status must be stored before printSmartInfo and addSmartInfoItems, which both
      // take their verdict from m_tripStatus.
      if (isTripCheck()) m_tripStatus = info.getTripFailureStatus();
      printSmartInfo(info, deviceId);
      // A tripped drive fails the test although the command itself worked; the items are still
      // added below.
      if (isTripCheck() && m_tripStatus != 0) status = m_tripStatus;
    }
    qor_status_t items = addSmartInfoItems(info, deviceId);
    return status != 0 ? status : items;
  });
}

void CliCmdCustomTests::CliCustomTestSmartData::printSmartInfo(QorDexSmartInfo& info, const std::string& deviceId) {
  m_details << "\n::" << (isTripCheck() ? "SMART-trip" : "SMART") << " information for " << deviceId << "::\n";
  m_details << kDashes105 << "\n";
  if (info.itemCount() == 0) m_details << "Not available\n";
  for (auto item = info.itemBegin(); item != info.itemEnd(); ++item) {
    // An overlong name is cut at 255 characters, which leaves ample room in the 512-byte line for
    // the value in both notations, at most 44 characters more.
    char name[256];
    std::snprintf(name, sizeof name, "%s [0x%08x]", item->name.c_str(), unsigned(item->id));
    char line[512];
    const unsigned long long value = item->value;
    std::snprintf(line, sizeof line, "%-85s : %llu (0x%llX)", name, value, value);
    m_details << line << "\n";
  }
  m_details << kDashes105 << "\n\n";
  if (isTripCheck()) m_details << "SMART-trip test " << (m_tripStatus != 0 ? "failed" : "passed") << " on device\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestSmartData::addSmartInfoItems(QorDexSmartInfo& info,
                                                                         const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
  CliObjectItem object(getTitle());
  CliArrayItem data("SMART data");
  // The first failing step ends the build. The object joins the drive's entry only in the last
  // statement, so a half-filled list is never attached to it.
  for (auto item = info.itemBegin(); item != info.itemEnd(); ++item) {
    CliObjectItem entry("");
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", unsigned(item->id));
    qor_status_t s = entry.addStr(id, "id");
    if (s == 0) s = entry.addStr(item->name, "field");
    if (s == 0) s = entry.addNum(item->value, "value", true);
    if (s == 0) s = data.addItem(&entry);
    if (s != 0) return s;
  }
  if (qor_status_t s = object.addItem(&data)) return s;
  if (isTripCheck())
    if (qor_status_t s = object.addStr(m_tripStatus == 0 ? "PASS" : "FAIL", "SMART-trip test")) return s;
  return drive->addItem(&object);
}

void CliCmdCustomTests::CliCustomTestSmartData::printSmartAttributes(QorDexSmartAttr& attributes,
                                                                    QorDexSmartAttrThresh& thresholds,
                                                                    const std::string& deviceId) {
  // The table is built in a local stream and then replaces the text of m_details, whereas
  // printSmartInfo appends to it.
  std::stringstream out;
  char line[512];
  out << "\n::SMART attributes for " << deviceId << "::\n";
  std::snprintf(line, sizeof line, kAttrFormat, "ID", "NAME", "FLAG", "RAW VALUE", "VALUE", "WORST VALUE",
                "THRESHOLD VALUE");
  out << "\n" << line << "\n" << kDashes126 << "\n";
  if (attributes.itemCount() == 0) out << "Not available\n";
  for (auto a = attributes.itemBegin(); a != attributes.itemEnd(); ++a) {
    if (a->id == 0) continue;
    uint64_t threshold = 0;
    // An attribute without a threshold is merely left out of the printed table. In
    // addSmartAttributeItems the same lookup failure ends the build and becomes its status.
    if (thresholds.getSmartAttributeThresh(a->id, threshold) != 0) continue;
    std::snprintf(line, sizeof line, kAttrFormat, hexOf("0x%02llX", a->id).c_str(), a->name.c_str(),
                  hexOf("%llu [0x%llX]", a->flags).c_str(), hexOf("%llu [0x%llX]", a->raw).c_str(),
                  hexOf("%llu [0x%llX]", a->value).c_str(), hexOf("%llu [0x%llX]", a->worst).c_str(),
                  hexOf("%llu [0x%llX]", threshold).c_str());
    out << line << "\n";
  }
  out << kDashes126 << "\n\n";
  m_details.str(out.str());
}

qor_status_t CliCmdCustomTests::CliCustomTestSmartData::addSmartAttributeItems(QorDexSmartAttr& attributes,
                                                                              QorDexSmartAttrThresh& thresholds,
                                                                              const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
  CliObjectItem object(getTitle());
  CliArrayItem data("SMART data");
  for (auto a = attributes.itemBegin(); a != attributes.itemEnd(); ++a) {
    // Entries with id 0 are passed over here as in the table, before the threshold lookup, so they
    // cannot make the build fail.
    if (a->id == 0) continue;
    CliObjectItem entry("");
    char id[8];
    std::snprintf(id, sizeof id, "0x%02X", a->id);
    qor_status_t s = entry.addStr(id, "Id");
    if (s == 0) s = entry.addStr(a->name, "Name");
    if (s == 0) s = entry.addNum(a->flags, "Flag", true);
    if (s == 0) s = entry.addNum(a->raw, "Raw value", true);
    if (s == 0) s = entry.addHex8(a->value, "Value");
    if (s == 0) s = entry.addHex8(a->worst, "Worst value");
    uint64_t threshold = 0;
    if (s == 0) s = thresholds.getSmartAttributeThresh(a->id, threshold);
    if (s == 0) s = entry.addNum(threshold, "Threshold value", true);
    if (s == 0) s = data.addItem(&entry);
    if (s != 0) return s;
  }
  if (qor_status_t s = object.addItem(&data)) return s;
  return drive->addItem(&object);
}

}  // namespace QordexHandlers
