#include "testutil/standin_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace QorTest {
namespace {

// The stand-ins are unused placeholders when a name is left out: the test
// then sees a state nobody reads.
QorStandIn::StoreLibState g_unusedStoreLib;
QorStandIn::StorArcState g_unusedStorArc;

template <typename State>
State* stateOf(void* handle, const char* accessor, State* unused) {
  if (handle == nullptr) return unused;
  auto get = reinterpret_cast<State* (*)()>(dlsym(handle, accessor));
  if (get == nullptr) {
    ADD_FAILURE() << "stand-in without " << accessor;
    return unused;
  }
  State* state = get();
  *state = State{};
  return state;
}

}  // namespace

void* StandInLibraries::open(const char* name, const char* file) {
  std::string path = std::string(QORDEX_TEST_BINARY_DIR) + "/tests/support/" + file;
  host_->libraries[name] = path;
  // The test holds the stand-in too, so its state outlives the library's own
  // load and unload.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) ADD_FAILURE() << "stand-in not loaded: " << dlerror();
  else handles_.push_back(handle);
  return handle;
}

StandInLibraries::StandInLibraries(bool storelib, bool storelibIr3, bool storarc) {
  g_unusedStoreLib = {};
  g_unusedStorArc = {};
  storelib_ = stateOf(storelib ? open("storelib.dll", "libstorelib.so") : nullptr, "storelib_standin_state",
                      &g_unusedStoreLib);
  storelibIr3_ = stateOf(storelibIr3 ? open("storelibir-3.dll", "libstorelibir-3.so") : nullptr,
                         "storelib_standin_state", &g_unusedStoreLib);
  storarc_ = stateOf(storarc ? open("storarc.dll", "libstorarc.so") : nullptr, "storarc_standin_state",
                     &g_unusedStorArc);
}

StandInLibraries::~StandInLibraries() {
  for (void* handle : handles_) dlclose(handle);
}

}  // namespace QorTest
