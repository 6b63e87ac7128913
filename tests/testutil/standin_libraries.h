// The stand-in controller libraries built with the tests (tests/support):
// a scope that installs a FakeHost which loads them for the controller
// library names, and hands the test each stand-in's state.
//
//   QorTest::StandInLibraries libs;
//   libs.storelib().controllers.push_back({0, {{12, &drive}}});
//   QordexQuerylib::QorBStoreQuery::init();
#pragma once

#include <string>

#include "support/storarc/storarc_standin.h"
#include "support/storelib/storelib_standin.h"
#include "testutil/fake_host.h"

namespace QorTest {

class StandInLibraries {
 public:
  // Loads the stand-ins of the names given (all three by default) and
  // starts each from a clean state; the others are absent from the host.
  StandInLibraries(bool storelib = true, bool storelibIr3 = true, bool storarc = true);
  ~StandInLibraries();
  StandInLibraries(const StandInLibraries&) = delete;
  StandInLibraries& operator=(const StandInLibraries&) = delete;

  FakeHost& host() { return *host_; }
  QorStandIn::StoreLibState& storelib() { return *storelib_; }
  QorStandIn::StoreLibState& storelibIr3() { return *storelibIr3_; }
  QorStandIn::StorArcState& storarc() { return *storarc_; }

 private:
  void* open(const char* name, const char* file);

  FakeHostScope host_;
  std::vector<void*> handles_;
  QorStandIn::StoreLibState* storelib_ = nullptr;
  QorStandIn::StoreLibState* storelibIr3_ = nullptr;
  QorStandIn::StorArcState* storarc_ = nullptr;
};

}  // namespace QorTest
