// The handler bases: device id set-up, abort, exit code, progress items,
// the asynchronous abort's command id, and the option helpers.
#include "cli/qordex_handlers.h"

#include <gtest/gtest.h>

#include "cli/cli_cmdlib_link.h"
#include "cli/qordex_applog.h"
#include "testutil/cmdlib_link_scope.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;

// The smallest handler that can be created: the overrides do nothing, so the tests see the base
// class's own behaviour. The using-declaration makes m_status public, which lets a test set a
// failure without running a command.
class PlainHandler : public CliCmdHandler {
 public:
  explicit PlainHandler(const CliOptionMap& options) : CliCmdHandler("plain:Plain", options) {}
  int getKind() override { return 3; }
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
  qor_status_t buildOutput(CliContainerItem&) override { return 0; }
  using CliCmdHandler::m_status;
};

// Reports a fixed percentage and state, and leaves buildOutput to the base class, so the tests can
// see how the base turns these two values and m_status into output items.
class ProgressHandler : public CliCmdAsyncOp {
 public:
  ProgressHandler(const CliOptionMap& options, uint8_t percent, int state)
      : CliCmdAsyncOp("progress:Progress", options), m_percent(percent), m_state(state) {}
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
  bool isRunning() override { return m_state == CLI_PROGRESS_RUNNING; }
  uint32_t getPollInterval() override { return 100; }
  qor_status_t getProgress(uint8_t& percent, int& state) override {
    percent = m_percent;
    state = m_state;
    return 0;
  }
  using CliCmdAsyncOp::m_status;

 private:
  uint8_t m_percent;
  int m_state;
};

// Has no getKind of its own, so the kind and the supported formats come from CliCmdPropRead.
class PropReader : public CliCmdPropRead {
 public:
  explicit PropReader(const CliOptionMap& options) : CliCmdPropRead("prop:Property", options) {}
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
  qor_status_t buildOutput(CliContainerItem&) override { return 0; }
};

// Has no base class: what setAbortCmd needs from a command is an abort(void*) that returns an int.
// The counter shows whether a call got through to it.
struct FakeLibraryCommand {
  int answer = 0;
  int calls = 0;
  int abort(void*) {
    ++calls;
    return answer;
  }
};

TEST(HandlerBase, DeviceId) {
  struct Case {
    const char* devid;
    const char* deviceId;
  };
  // Spaces are trimmed, then a plain number becomes PHYSICALDRIVE plus the number and "1:0" gets
  // the prefix SCSI. Words such as "all" and "SAS" keep their case. A tab is not trimmed, so "\t3"
  // is no number and passes unchanged, as does the string of 34 digits.
  const Case kCases[] = {
      {" 3 ", "PHYSICALDRIVE3"},  {"1:0", "SCSI1:0"},    {"all", "all"},          {"All", "All"},
      {"sata", "sata"},           {"SAS", "SAS"},        {"   ", ""},              {"\t3", "\t3"},
      {"0123456789012345678901234567890123", "0123456789012345678901234567890123"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(PlainHandler(CliOptionMap{{"devid", c.devid}}).getDeviceId(), c.deviceId) << '"' << c.devid << '"';
  EXPECT_EQ(PlainHandler(CliOptionMap{}).getDeviceId(), "");
}

TEST(HandlerBase, SilentWithAnyValue) {
  // Presence alone counts here, so even "0" makes the handler silent, whereas isFlagSet takes "0"
  // as not set. The last line shows that a shortened name such as "sil" is not matched.
  EXPECT_TRUE(PlainHandler(CliOptionMap{{"s", "0"}}).isSilent());
  EXPECT_TRUE(PlainHandler(CliOptionMap{{"silent", ""}}).isSilent());
  EXPECT_FALSE(PlainHandler(CliOptionMap{{"sil", ""}}).isSilent());
}

TEST(HandlerBase, AbortReachesTheRecordedCommand) {
  PlainHandler handler(CliOptionMap{});
  EXPECT_EQ(handler.abort(), CLI_ABORT_DONE) << "nothing running";
  EXPECT_TRUE(handler.isAbortRequested());

  PlainHandler busy(CliOptionMap{});
  // The braces set answer and leave calls at 0.
  FakeLibraryCommand command{CLI_ABORT_NOT_NOW};
  busy.setAbortCmd(&command);
  EXPECT_EQ(busy.abort(), CLI_ABORT_NOT_NOW);
  EXPECT_EQ(command.calls, 1);
  // A refused abort must not leave the request flag set, since the command goes on running. The
  // caller can try again, and the flag is set once the command answers CLI_ABORT_DONE.
  EXPECT_FALSE(busy.isAbortRequested());
  command.answer = CLI_ABORT_DONE;
  EXPECT_EQ(busy.abort(), CLI_ABORT_DONE);
  EXPECT_TRUE(busy.isAbortRequested());
  // Without a recorded command abort() succeeds by itself, as for the idle handler above, so the
  // count stays at 2.
  busy.clearAbortCmd();
  EXPECT_EQ(busy.abort(), CLI_ABORT_DONE);
  EXPECT_EQ(command.calls, 2) << "a cleared command is not reached";
}

TEST(HandlerBase, ExitCodeFromStatus) {
  PlainHandler handler(CliOptionMap{});
  EXPECT_EQ(handler.getExitCode(), 0u);
  handler.m_status = _qor_qorlib_status(0x23, "test", 1);
  // The status code moves up by eight bits, 0x23 becoming 0x2300, and the top bit is set, so a
  // failure cannot be taken for the 0 of a success.
  EXPECT_EQ(handler.getExitCode(), 0x80002300u);
}

TEST(HandlerBase, Kinds) {
  EXPECT_EQ(PropReader(CliOptionMap{}).getKind(), 1);
  // The base puts "Read " in front of the name that the constructor was given.
  EXPECT_EQ(PropReader(CliOptionMap{}).getCommandName(), "Read prop:Property");
  EXPECT_EQ(ProgressHandler(CliOptionMap{}, 0, 0).getKind(), 4);
  EXPECT_EQ(CliCmdAsyncAbort("abort:Abort", {}).getKind(), 6);
}

TEST(HandlerBase, PropReadFormats) {
  // Hex is refused for a property, yet the last line still counts it as plain output: the two
  // questions are answered separately.
  EXPECT_FALSE(PropReader(CliOptionMap{{"hex", ""}}).isFormatSupported());
  EXPECT_TRUE(PropReader(CliOptionMap{{"xml", ""}}).isFormatSupported());
  EXPECT_TRUE(PropReader(CliOptionMap{}).isFormatSupported());
  EXPECT_FALSE(PropReader(CliOptionMap{{"json", ""}}).isPlainOutput());
  EXPECT_TRUE(PropReader(CliOptionMap{{"hex", ""}}).isPlainOutput());
}

// The progress items of a long operation by its status and progress.
TEST(HandlerBase, AsyncProgressItems) {
  struct Case {
    const char* name;
    qor_status_t status;
    bool abortRequested;
    uint8_t percent;
    int state;
    const char* progress;
    uint64_t completion;
    const char* failure;  // null: no failure item
  };
  const qor_status_t failed = _qor_qorlib_status(16, "test", 1);
  // A failed status outranks the reported progress: the 50 percent is dropped for 0, and the abort
  // request decides between "aborted" and "error". With status 0 the state decides, except that
  // running at 100 already reads "completed". A completed state gives 100 even when the handler
  // says 7. A failed state has no status text to show, so it gets the general QORERR1 line, while
  // an aborted or unknown state gets no failure item.
  const Case kCases[] = {
      {"aborted", failed, true, 50, 0, "aborted", 0, "QORERR16: File open failed"},
      {"error", failed, false, 50, 0, "error", 0, "QORERR16: File open failed"},
      {"running", 0, false, 40, CLI_PROGRESS_RUNNING, "ongoing", 40, nullptr},
      {"running at 100", 0, false, 100, CLI_PROGRESS_RUNNING, "completed", 100, nullptr},
      {"completed", 0, false, 7, CLI_PROGRESS_COMPLETED, "completed", 100, nullptr},
      {"failed", 0, false, 7, CLI_PROGRESS_FAILED, "error", 0, "QORERR1: Command completed with an error"},
      {"aborted state", 0, false, 7, CLI_PROGRESS_ABORTED, "aborted", 0, nullptr},
      {"unknown state", 0, false, 7, 9, "unknown", 0, nullptr},
  };
  for (const Case& c : kCases) {
    ProgressHandler handler(CliOptionMap{}, c.percent, c.state);
    handler.m_status = c.status;
    // No command is recorded, so this call does nothing but set the request flag.
    if (c.abortRequested) handler.abort();
    CliObjectItem items("");
    ASSERT_EQ(handler.buildOutput(items), 0u) << c.name;
    // Progress and completion are there in all cases; a third item may be nothing but the failure
    // text.
    ASSERT_EQ(items.childCount(), c.failure ? 3u : 2u) << c.name;
    EXPECT_EQ(static_cast<CliStrItem*>(items.findChild("Progress"))->getValue(), c.progress) << c.name;
    EXPECT_EQ(static_cast<CliNumItem*>(items.findChild("completion"))->value, c.completion) << c.name;
    if (c.failure) {
      EXPECT_EQ(static_cast<CliStrItem*>(items.findChild("failure"))->getValue(), c.failure) << c.name;
    }
  }
}

TEST(HandlerBase, AsyncAbortNeedsACommandIdOrADevice) {
  struct Case {
    CliOptionMap options;
    uint32_t commandId;
    int code;
  };
  // Valid ids run from 1 to 4294967295, the largest 32-bit value. Zero, one more than the maximum,
  // and digits followed by a letter all read as 0, and execute then fails with code 35. The last
  // row has id 0 as well but names a device, which is enough.
  const Case kCases[] = {
      {{{"command_id", "7"}}, 7, 0},
      {{{"command_id", "4294967295"}}, 0xFFFFFFFF, 0},
      {{{"command_id", "0"}}, 0, 35},
      {{{"command_id", "4294967296"}}, 0, 35},
      {{{"command_id", "12a"}}, 0, 35},
      {{{"command_id", "0"}, {"devid", "2"}}, 0, 0},
  };
  for (const Case& c : kCases) {
    CliCmdAsyncAbort handler("abort:Abort", c.options);
    EXPECT_EQ(handler.getCommandId(), c.commandId);
    EXPECT_EQ(qor_status_code(handler.execute(true)), c.code);
  }
  EXPECT_TRUE(CliCmdAsyncAbort("abort:Abort", {{"asyncUrl", ""}}).isAsyncUrl());
}

TEST(HandlerOptions, FlagValues) {
  struct Case {
    const char* value;
    bool set;
  };
  // A flag without a value is set. It is cleared by the exact text "0" or by a word such as
  // "FALSE" or "No" in capitals or mixed case; "00" is not read as a number and so leaves it set.
  const Case kCases[] = {{"", true},     {"1", true},  {"00", true}, {"0", false},
                         {"FALSE", false}, {"No", false}, {"yes", true}};
  for (const Case& c : kCases) EXPECT_EQ(PlainHandler(CliOptionMap{{"silent", c.value}}).isFlagSet("s", "silent"), c.set) << c.value;
  EXPECT_FALSE(PlainHandler(CliOptionMap{}).isFlagSet("s", "silent"));
  EXPECT_TRUE(PlainHandler(CliOptionMap{{"s", ""}}).isFlagSet("s", "silent")) << "the short name when the long one is absent";
  EXPECT_FALSE(PlainHandler(CliOptionMap{{"silent", "0"}, {"s", ""}}).isFlagSet("s", "silent")) << "the long name first";
}

TEST(HandlerOptions, OutputFormatPrecedence) {
  struct Case {
    CliOptionMap options;
    _CliOutputFormat format;
  };
  // Together the rows fix the order xml, terse, json, hex, whatever else is given, and the short
  // names t and j count like the long ones. A format switched off with "no" is treated as absent.
  const Case kCases[] = {
      {{{"t", ""}, {"json", ""}}, CLI_OUTPUT_TERSE},
      {{{"xml", ""}, {"terse", ""}, {"j", ""}}, CLI_OUTPUT_XML},
      {{{"json", ""}, {"hex", ""}}, CLI_OUTPUT_JSON},
      {{{"hex", ""}}, CLI_OUTPUT_HEX},
      {{{"xml", "no"}}, CLI_OUTPUT_NONE},
      {{}, CLI_OUTPUT_NONE},
  };
  for (const Case& c : kCases) EXPECT_EQ(PlainHandler(c.options).getOutputFormat(), c.format);
}

TEST(HandlerOptions, Numbers) {
  PlainHandler handler(CliOptionMap{{"count", "0x10000"}, {"n", "12"}, {"bad", "1x"}});
  uint16_t small = 5;
  // 0x10000 is 65536, one more than 16 bits can hold. The call fails but still changes small from
  // 5 to 0, unlike getOptionNum below, which leaves its target alone on failure.
  EXPECT_NE(handler.getOptionU16(small, "c", "count", 0), 0u);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(handler.getOptionU16(small, "z", "absent", 0), 0u);
  EXPECT_EQ(small, 0);
  uint64_t wide = 9;
  // 12 lies within the bounds 10 and 100, so it is taken and the default of 1 is not used.
  EXPECT_EQ(handler.getOptionNum(wide, "n", "number", 10, 100, 1, 0), 0u) << "found by its short name";
  EXPECT_EQ(wide, 12u);
  EXPECT_NE(handler.getOptionNum(wide, "", "bad", 0, 0, 0, 0), 0u);
  EXPECT_EQ(wide, 12u) << "unchanged on failure";
  EXPECT_EQ(handler.getOptionNum(wide, "q", "none", 10, 100, 33, 0), 0u);
  EXPECT_EQ(wide, 33u) << "the default for an absent option";
  uint8_t byte = 0;
  // The same "n" that passed above is 12, which is more than the 10 allowed here.
  EXPECT_NE(handler.getOptionU8(byte, "n", "", 10, 10, 0), 0u) << "above the maximum";
}

TEST(HandlerOptions, SetAndRemove) {
  PlainHandler handler(CliOptionMap{{"o", "1"}, {"other", "2"}});
  handler.setOption("other", "3");
  EXPECT_EQ(handler.getOption("o", "other", ""), "3");
  // Takes away the long entry alone, so the next read falls back to the short one with its older
  // value.
  handler.removeOption("o", "other");
  EXPECT_EQ(handler.getOption("o", "other", ""), "1") << "one entry goes, the long one first";
  handler.removeOption("o", "other");
  EXPECT_EQ(handler.getOption("o", "other", "none"), "none");
  // "nx" and "exclusive" each override the argument, which is the answer when neither option is
  // present.
  EXPECT_FALSE(PlainHandler(CliOptionMap{{"nx", ""}}).isExclusive(false));
  EXPECT_FALSE(PlainHandler(CliOptionMap{{"nx", ""}}).isExclusive(true));
  EXPECT_TRUE(PlainHandler(CliOptionMap{}).isExclusive(true));
  EXPECT_TRUE(PlainHandler(CliOptionMap{{"exclusive", ""}}).isExclusive(false));
}

// The device checks through the command library's answers.
TEST(HandlerChecks, DeviceTypeAndRestriction) {
  qortest::CmdlibLinkScope link;
  struct Answer {
    qor_status_t status;
    osl_dev_type dev;
  };
  // Static, because the lambda below captures nothing and can still reach it; the loop changes the
  // answer between calls without setting the hook again.
  static Answer answer;
  cli_cmdlib_link().busDevType = [](const std::string&, osl_bus_type&, osl_dev_type& dev, bool) {
    dev = answer.dev;
    return answer.status;
  };
  struct Case {
    Answer answer;
    osl_dev_type wanted;
    int code;
  };
  // Asking for OSL_DEV_UNDEF accepts whatever type is found. A different type gives 83, an
  // undetermined one 43. Failures 166, 170 and 16 reach the caller with their own code, while 13
  // is reported as 43, so a caller cannot tell it from an unknown device type.
  const Case kCases[] = {
      {{0, OSL_DEV_ATA}, OSL_DEV_ATA, 0},
      {{0, OSL_DEV_ATA}, OSL_DEV_UNDEF, 0},
      {{0, OSL_DEV_SCSI}, OSL_DEV_ATA, 83},
      {{0, OSL_DEV_UNDEF}, OSL_DEV_ATA, 43},
      {{_qor_qorlib_status(166, "test", 1), OSL_DEV_UNDEF}, OSL_DEV_ATA, 166},
      {{_qor_qorlib_status(170, "test", 1), OSL_DEV_UNDEF}, OSL_DEV_ATA, 170},
      {{_qor_qorlib_status(16, "test", 1), OSL_DEV_UNDEF}, OSL_DEV_ATA, 16},  // an unreadable lock file
      {{_qor_qorlib_status(13, "test", 1), OSL_DEV_UNDEF}, OSL_DEV_ATA, 43},
  };
  PlainHandler handler(CliOptionMap{{"devid", "0"}});
  for (const Case& c : kCases) {
    answer = c.answer;
    EXPECT_EQ(qor_status_code(handler.checkDeviceType(c.wanted)), c.code);
  }
  // No id means no device to compare, so the check passes although the last answer set above was a
  // failure.
  EXPECT_EQ(PlainHandler(CliOptionMap{}).checkDeviceType(OSL_DEV_ATA), 0u) << "no device id";

  static bool hostManaged;
  cli_cmdlib_link().hostManaged = [](const std::string&, bool& managed) {
    managed = hostManaged;
    return qor_status_t(0);
  };
  // Starts at a value that none of the checks expects, so the 20 below must have been written by
  // the call. The returned status says whether the check could be made; the verdict is in code: 20
  // for a host-managed drive, 0 for no restriction, 31 without a device id.
  int code = -1;
  hostManaged = true;
  EXPECT_EQ(handler.checkDevRestricted(code), 0u);
  EXPECT_EQ(code, 20);
  hostManaged = false;
  EXPECT_EQ(handler.checkDevRestricted(code), 0u);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(PlainHandler(CliOptionMap{}).checkDevRestricted(code), 0u);
  EXPECT_EQ(code, 31);
  cli_cmdlib_link().hostManaged = [](const std::string&, bool&) { return _qor_osl_status(13, "test", 1); };
  // The failure comes back under the QORLIB module with its code 13 kept. The verdict is not
  // written in this case: code still holds the 31 of the call before, so callers must look at the
  // status first.
  qor_status_t failed = handler.checkDevRestricted(code);
  EXPECT_EQ(qor_status_module_of(failed), unsigned(QOR_MODULE_QORLIB));
  EXPECT_EQ(qor_status_code(failed), 13);
  EXPECT_EQ(code, 31);
}

}  // namespace
