// Starts the run's record of the drives afresh for a test, and again when it
// ends, so that what one test's drives showed (never ready, busy, a state
// met) reaches no other test.
#pragma once

#include "devlib/qorlib_drive_record.h"

namespace QorTest {

class FreshDriveRecord {
 public:
  FreshDriveRecord() { DezozuDevlib::qorlib_drive_record_new_run(); }
  ~FreshDriveRecord() { DezozuDevlib::qorlib_drive_record_new_run(); }
  FreshDriveRecord(const FreshDriveRecord&) = delete;
  FreshDriveRecord& operator=(const FreshDriveRecord&) = delete;
};

}  // namespace QorTest
