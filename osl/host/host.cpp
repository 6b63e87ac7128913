// The process-wide backend choice and the registry of built-in backends.
#include "osl/host/host.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace QorHost {
namespace {

std::map<std::string, BackendFactory>& factories() {
  static std::map<std::string, BackendFactory> table;
  return table;
}

// The backend selection is the one piece of process-wide device state.
// Every device call asks for the backend, from every thread of a parallel
// run: once chosen it is read without the lock (the pointer is published
// after the backend is built); the lock only orders choosing and installing.
struct Selection {
  std::mutex lock;
  std::unique_ptr<Host> current;
  std::atomic<Host*> chosen{nullptr};
  std::atomic<uint64_t> generation{0};
};

Selection& selection() {
  static Selection s;
  return s;
}

// Set by a factory while the selection lock is held, so it has its own.
struct Failure {
  std::mutex lock;
  uint64_t status = 0;
  std::string text;
};

Failure& failure() {
  static Failure f;
  return f;
}

void clearFailure() { setBackendFailure(0, std::string()); }

std::unique_ptr<Host> chooseBackend() {
  clearFailure();
  const char* drives = std::getenv("QORDEX_VIRTUAL_DRIVES");
  std::unique_ptr<Host> chosen =
      drives != nullptr ? makeBackend("virtual", drives) : makeBackend("linux", nullptr);
  return chosen ? std::move(chosen) : makeNullHost();
}

}  // namespace

BackendRegistration::BackendRegistration(const char* name, BackendFactory factory) {
  factories()[name] = factory;
}

std::unique_ptr<Host> makeBackend(const char* name, const char* setting) {
  auto it = factories().find(name);
  if (it == factories().end() || it->second == nullptr) return nullptr;
  return it->second(setting);
}

Host& host() {
  Selection& s = selection();
  if (Host* chosen = s.chosen.load(std::memory_order_acquire)) return *chosen;
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.current) {
    s.current = chooseBackend();
    s.chosen.store(s.current.get(), std::memory_order_release);
  }
  return *s.current;
}

void setBackendFailure(uint64_t status, std::string text) {
  Failure& f = failure();
  std::lock_guard<std::mutex> guard(f.lock);
  f.status = status;
  f.text = std::move(text);
}

uint64_t backendFailure(std::string* text) {
  host();
  Failure& f = failure();
  std::lock_guard<std::mutex> guard(f.lock);
  if (text) *text = f.text;
  return f.status;
}

std::unique_ptr<Host> installHost(std::unique_ptr<Host> backend) {
  if (backend) clearFailure();
  Selection& s = selection();
  std::lock_guard<std::mutex> guard(s.lock);
  std::swap(s.current, backend);
  s.chosen.store(s.current.get(), std::memory_order_release);
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  return backend;
}

uint64_t hostGeneration() { return selection().generation.load(std::memory_order_acquire); }

}  // namespace QorHost
