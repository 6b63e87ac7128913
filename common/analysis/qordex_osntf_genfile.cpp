// The on-site NTF template generator. Every template passes the reader's
// validation for its own type: it holds every key that type requires, and
// the random read compare step only where the all-surface write is on.
#include "common/analysis/qordex_osntf_genfile.h"

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "common/qordex_handler_run.h"
#include "common/analysis/qordex_osntf_config.h"

// Writes a JSON configuration template for one NTF type and an optional customer variant. execute
// turns the type option into its number, buildTemplate composes mode, type key and steps into
// m_results, and writeFile saves that tree under the path that print later reports. Each stage
// runs only if the one before answered 0. The keys and values must be kept in step with the
// reader's table: a key newly required there, or a narrower range, has to be followed here.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

// Longest output path writeFile accepts, in characters: 1023 passes, 1024 answers code 16.
constexpr size_t kMaxPath = 1023;

// The number is an OsNtfType in kTypes but a variant in kCustomers. Both lookups use 0 for "no
// match", so no row may hold 0.
struct NamedType {
  const char* name;
  int type;
};
constexpr NamedType kTypes[] = {{"short", OSNTF_SHORT}, {"full", OSNTF_FULL}, {"fullz", OSNTF_FULLZ}};
constexpr NamedType kCustomers[] = {{"vosk", kOsNtfFwTableMode}, {"tavernika", 2}};

// A step object of "enabled" and numbers, in the order given.
qor_status_t addStep(CliContainerItem& steps, const char* key, bool enabled,
                     std::initializer_list<std::pair<const char*, uint64_t>> numbers) {
  CliObjectItem step(key);
  if (qor_status_t status = step.addBool(enabled, "enabled")) return status;
  for (const auto& [name, value] : numbers)
    if (qor_status_t status = step.addNum(value, name)) return status;
  return steps.addItem(&step);
}

// The steps of a template; v: the firmware-table variant, t: variant 2.
qor_status_t addSteps(CliContainerItem& steps, int type, int variant) {
  const bool v = variant == kOsNtfFwTableMode;
  const bool t = variant == 2;
  const bool full = type != OSNTF_SHORT;
  qor_status_t status = 0;
  // Once a call fails, the later ones are skipped without running, so the first failing status is
  // the one answered.
  auto add = [&](auto&& make) {
    if (status == 0) status = make();
  };
  add([&] { return steps.addBool(true, "identify"); });
  add([&] {
    return addStep(steps, "smart_data_check", true,
                   {{"ltlimit", 0}, {"mtlimit", 0}, {"edlimit", 0}, {"pclimit", 0}, {"lulclimit", 0}});
  });
  add([&] { return addStep(steps, "g_list", true, {{"glist", 0}}); });
  add([&] { return steps.addBool(true, "smart_status_check"); });
  add([&] { return steps.addBool(v, "sensecode"); });
  add([&] { return steps.addBool(true, "error_dup_check"); });
  // Outside the firmware-table variant this and the next four steps are off but still carry
  // numbers within range, because the reader checks members of disabled steps too.
  add([&] { return addStep(steps, "rnd_rd", v, {{"time", 300}}); });
  add([&] { return addStep(steps, "seq_rd_wr", v, {{"cycle", 5000}, {"start_lba", 0}}); });
  add([&] { return addStep(steps, "butterfly", v, {{"cycle", 500}, {"start_lba", 0}, {"end_lba", 0}}); });
  add([&] { return addStep(steps, "rand_rd_wr", v, {{"cycle", 5000}}); });
  add([&] { return addStep(steps, "rand_rd_wr_cmp", v, {{"cycle", 5000}}); });
  add([&] { return steps.addBool(v, "detail"); });
  // The reader requires these four keys for the full types only, so a short template leaves them
  // out.
  if (full) {
    add([&] { return steps.addBool(true, "dst_short"); });
    add([&] { return steps.addBool(true, "all_surface_verify"); });
    add([&] { return addStep(steps, "post_g_list", true, {{"glist", 0}}); });
    add([&] { return steps.addBool(true, "post_smart_status_check"); });
  }
  // On for each type in the firmware-table variant, otherwise for fullz alone; a plain full
  // template states false.
  add([&] { return steps.addBool(v || type == OSNTF_FULLZ, "all_wr"); });
  // The reader skips this key in the firmware-table variant and otherwise requires it for fullz
  // only. "all_wr" is true in that case, so the reader's conflict test passes.
  if (!v && type == OSNTF_FULLZ) add([&] { return addStep(steps, "rnd_rd_cmp", true, {{"time", 300}}); });
  // Written for every variant, like "fw_table" below, although the reader looks at both only in
  // mode 1.
  add([&] { return addStep(steps, "oba_test", false, {{"time", 300}}); });
  add([&] {
    CliObjectItem fwTable("fw_table");
    for (const char* key : {"model", "fwRevision", "fileName"})
      if (qor_status_t added = fwTable.addStr("", key)) return added;
    return steps.addItem(&fwTable);
  });
  // No type requires these log keys; they are listed so that a user can switch them on, and
  // variant 2 starts with them on.
  for (const char* key : {"smart_attribute", "read_stream_error_log", "write_stream_error_log",
                          "device_statistics_log", "pending_defects_log", "hda_temperature_sct"})
    add([&] { return steps.addBool(t, key); });
  return status;
}

}  // namespace

CliCmdOsNtfGenFile::CliCmdOsNtfGenFile(CliOptionMap& options)
    : CliCmdSyncOp("OSNTF GenFile", options), m_results(kHandlersApplicationName) {}

qor_status_t CliCmdOsNtfGenFile::execute(bool) {
  m_outDir = getOption("od", "out_dir", "");
  m_customer = getOption("c", "customer", "");
  m_typeText = getOption("", "ntf_type", "");
  // Reset so that an unknown name is not answered with the type of an earlier run. Names must
  // match exactly, including case.
  m_ntfType = 0;
  for (const NamedType& row : kTypes)
    if (m_typeText == row.name) m_ntfType = row.type;
  qor_status_t status = 0;
  if (m_ntfType == 0) {
    // The report names the option only.
    common_report_arg_error(0, "ntf_type", m_typeText);
    status = QOR_LIB_STATUS(35);
  }
  if (status == 0) status = buildTemplate();
  if (status == 0) status = writeFile();
  m_status = status;
  return status;
}

qor_status_t CliCmdOsNtfGenFile::buildTemplate() {
  int variant = 0;
  if (!m_customer.empty()) {
    for (const NamedType& row : kCustomers)
      if (m_customer == row.name) variant = row.type;
    // An unknown customer is refused rather than given the general template, which variant 0
    // stands for when no customer is named.
    if (variant == 0) return QOR_LIB_STATUS(25);
  }
  const char* typeKey = osntf_type_key(m_ntfType);
  if (typeKey == nullptr) return QOR_LIB_STATUS(3);
  CliObjectItem ntfs("ntfs");
  CliObjectItem steps("steps");
  if (qor_status_t status = ntfs.addNum(uint64_t(variant), "mode")) return status;
  if (qor_status_t status = ntfs.addBool(true, typeKey)) return status;
  if (qor_status_t status = addSteps(steps, m_ntfType, variant)) return status;
  if (qor_status_t status = ntfs.addItem(&steps)) return status;
  // The tree is attached last, so a failure in any earlier step leaves no partial template in
  // m_results.
  return m_results.addItem(&ntfs);
}

qor_status_t CliCmdOsNtfGenFile::writeFile() {
  m_outputPath = handlers_generated_file_path(m_outDir, osntf_type_key(m_ntfType), "json");
  if (m_outputPath.size() > kMaxPath) return QOR_LIB_STATUS(16);
  return handlers_write_tree_file(m_results, CLI_OUTPUT_JSON, m_outputPath);
}

qor_status_t CliCmdOsNtfGenFile::print(FILE*) {
  // Nothing is announced after a failure. On success the test is named as it was asked for, for
  // example "fullz tavernika".
  if (m_status != 0) return 0;
  std::string test = m_typeText;
  if (!m_customer.empty()) test += " " + m_customer;
  applog_print_err("\nJson file '%s' created successfully for '%s' test.\n\n", m_outputPath.c_str(), test.c_str());
  return 0;
}

}  // namespace QordexHandlers
