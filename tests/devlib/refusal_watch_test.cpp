// What a watch sees: the refusals the drives gave, for a reason they gave, to
// the commands its own thread sent while it lasted, in every watch of the
// thread at once; with the status the refused command ended with.
#include <gtest/gtest.h>

#include <thread>

#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_refusal_watch.h"

#define QOR_STATUS_UNIT "refusal_watch_test"

using namespace DezozuDevlib;

namespace {

// What a command set settles of an INQUIRY that the drive refused (why), or
// that came back after no answer (a transient).
void settle(_QorRefusal why, QorCmdHost& host) {
  const uint8_t inquiry[6] = {0x12};
  _QorDriveAnswer answer;
  answer.kind = why != QOR_REFUSAL_NONE ? _QorDriveAnswer::QOR_ANSWER_REFUSED : _QorDriveAnswer::QOR_ANSWER_PASSED;
  answer.transient = why == QOR_REFUSAL_NONE;
  answer.status = why != QOR_REFUSAL_NONE ? QOR_LIB_STATUS(109) : 0;
  answer.last.kind = why != QOR_REFUSAL_NONE ? QOR_FAILURE_REFUSED : QOR_FAILURE_UNANSWERED;
  answer.last.refusal = why;
  qorNoteSettled(answer, qorScsiCommandInfo(inquiry, sizeof inquiry), true, host);
}

TEST(RefusalWatch, SeesTheRefusalsOfItsThreadWhileItLasts) {
  QorCmdHost host;
  host.device = "PHYSICALDRIVE3";
  settle(QOR_REFUSAL_RESERVED, host);  // before any watch
  QorRefusalWatch outer;
  settle(QOR_REFUSAL_NONE, host);
  EXPECT_FALSE(outer.met()) << "a transient is no refusal";
  std::thread([] {
    QorCmdHost other;
    other.device = "PHYSICALDRIVE4";
    settle(QOR_REFUSAL_SANITIZING, other);
  }).join();
  EXPECT_FALSE(outer.met()) << "another thread's drive";
  {
    QorRefusalWatch inner;
    settle(QOR_REFUSAL_FORMATTING, host);
    EXPECT_EQ(inner.refusal().refusal, QOR_REFUSAL_FORMATTING);
    EXPECT_EQ(qor_status_code(inner.status()), 109);
  }
  settle(QOR_REFUSAL_RESERVED, host);
  EXPECT_EQ(outer.refusal().refusal, QOR_REFUSAL_RESERVED) << "the last one";
  EXPECT_EQ(qor_status_code(outer.status()), 109);
}

}  // namespace
