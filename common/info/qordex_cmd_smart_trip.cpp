// The SMART trip test: one SMART information read and its trip answer.
#include "common/info/qordex_cmd_smart_trip.h"

#include <memory>

#include "cmdlib/cmdlib_devinfo.h"
#include "common/qordex_handler_run.h"

// Runs one SMART read on a drive and keeps two separate answers: m_status for the read and m_trip
// for the threshold check. execute fills both and then sets m_done, which getProgress, and through
// it isRunning, looks at. fillTree turns the two answers into a Status and a Health text for
// buildOutput and print, so these are meaningful only after execute.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

using QordexCmdlib::QorDexSmartInfo;

namespace {

constexpr uint32_t kNoNamespace = 0xFFFFFFFF;
constexpr char kTripText[] = "SMART-trip failure detected on device";
constexpr char kHealthyText[] = "No failure detected on device";

}  // namespace

CliCmdSmartTripTest::CliCmdSmartTripTest(CliOptionMap& options) : CliCmdAsyncOp("trip_test:SMART Trip Test", options) {}

QorDexSmartInfo* CliCmdSmartTripTest::newQuery(const std::string& deviceId, bool enableSmart) {
  return new QorDexSmartInfo(deviceId, enableSmart, kNoNamespace, false, false, 0);
}

qor_status_t CliCmdSmartTripTest::execute(bool) {
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    bool enableSmart = isFlagSet("e", "sme");
    std::unique_ptr<QorDexSmartInfo> query(newQuery(m_deviceId, enableSmart));
    handlers_log_dev_property(query->getDevProperty());
    if (!query->isInfoSupported()) return QOR_LIB_STATUS(83);
    qor_status_t status = query->execute();
    // Asked only after a good read, so m_trip is never set from a failed one.
    if (status == 0) m_trip = query->getTripFailureStatus();
    return status;
  });
  // Set last: a poller that sees it true finds m_status and m_trip already written.
  m_done = true;
  // On a trip this returns m_trip while m_status stays 0, so getProgress reports state 1 and not
  // 2.
  return m_trip != 0 ? m_trip : m_status.load();
}

// Also true before execute has started, as m_done is then still false.
bool CliCmdSmartTripTest::isRunning() {
  uint8_t percent = 0;
  int state = 0;
  getProgress(percent, state);
  return state == 0;
}

qor_status_t CliCmdSmartTripTest::getProgress(uint8_t& percent, int& state) {
  if (!m_done) {
    percent = 0;
    state = 0;
    return 0;
  }
  percent = 100;
  state = m_status != 0 ? 2 : 1;
  return 0;
}

qor_status_t CliCmdSmartTripTest::fillTree(CliRootItem& root) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  qor_status_t status = m_status;
  char message[256] = "Success";
  if (status != 0) qor_get_status_msg(status, message, sizeof message);
  // The read status is tested first, because without a good read neither health text has data
  // behind it. On a trip Status is "Success" and Health is kTripText.
  const char* health = status != 0 ? "Unknown" : m_trip != 0 ? kTripText : kHealthyText;
  qor_status_t added = drive->addStr(message, "Status");
  return added == 0 ? drive->addStr(health, "Health") : added;
}

qor_status_t CliCmdSmartTripTest::buildOutput(CliContainerItem& container) {
  try {
    // fillTree needs a root of its own to add the drive to; the caller's container receives only
    // that root's children.
    CliRootItem root(kHandlersApplicationName);
    if (qor_status_t status = fillTree(root); status != 0) return status;
    return root.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliCmdSmartTripTest::print(FILE* destination) {
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = fillTree(root); status != 0) return status;
  return handlers_print_tree(root, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    // The one-line answer goes to the console whatever the destination.
    if (m_status == 0)
      applog_print_out("%s: %s\n", m_deviceId.c_str(), m_trip != 0 ? kTripText : kHealthyText);
    return 0;
  });
}

}  // namespace QordexHandlers
