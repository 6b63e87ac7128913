// The Disk Event Log section of both transports' internal logs.
//
// The section's layout depends on the drive family (RQ43/RQ44, RQ45/RQ46
// and RQ47 on each transport). Until those layouts are decoded the section
// holds its place in the containers: it checks the model index, takes its
// window of the log and reports nothing, so that a decode never shows a
// value the drive did not write.
#pragma once

#include "devlib/intlog/qorlib_intlog_dispatch.h"
#include "devlib/intlog/qorlib_intlog_section.h"

namespace DezozuDevlib {

template <class Base>
class QorIntLogDiskEventLogData : public Base {
 public:
  // The window of parent for the family of model. Throws code 7 when the
  // window does not fit the parent, code 43 for a model index before RQ43
  // or after RQ47 of the transport. flag is the user-retry flag of the
  // family layouts.
  QorIntLogDiskEventLogData(QorBuffer* parent, unsigned model, unsigned offset, unsigned length, unsigned char flag)
      : Base(parent, offset, length), flag_(flag) {
    checkModel(model);
  }
  QorIntLogDiskEventLogData(QorBuffer& parent, unsigned model, unsigned offset, unsigned length, unsigned char flag)
      : Base(parent, offset, length), flag_(flag) {
    checkModel(model);
  }

  unsigned char getFlag() const { return flag_; }

 private:
  static void checkModel(unsigned model) {
    if (model < QorIntLogFamilies<Base>::kRq43 || model > QorIntLogFamilies<Base>::kRq47)
      qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  }

  unsigned char flag_;
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalDiskEventLogData = QorIntLogDiskEventLogData<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1DiskEventLogData = QorIntLogDiskEventLogData<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib
