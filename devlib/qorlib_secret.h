// Secrets the library holds for a while (passwords, PINs, an MSID, a PSID):
// overwritten before their memory is given back, so that no copy of them
// lingers in freed memory.
#pragma once

#include <string>
#include <utility>

#include "osl/osl_alloc.h"

namespace DezozuDevlib {

inline void qorWipe(std::string& secret) {
  osl_alloc_wipe(secret.data(), secret.size());
  secret.clear();
}

// A secret an object keeps: read as a string, wiped when the object goes.
class QorSecretText {
 public:
  QorSecretText(std::string text) : text_(std::move(text)) {}
  ~QorSecretText() { qorWipe(text_); }
  QorSecretText(const QorSecretText&) = delete;
  QorSecretText& operator=(const QorSecretText&) = delete;

  operator const std::string&() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// Wipes a string when the scope that holds it ends.
class QorWipeOnExit {
 public:
  explicit QorWipeOnExit(std::string& secret) : secret_(secret) {}
  ~QorWipeOnExit() { qorWipe(secret_); }
  QorWipeOnExit(const QorWipeOnExit&) = delete;
  QorWipeOnExit& operator=(const QorWipeOnExit&) = delete;

 private:
  std::string& secret_;
};

}  // namespace DezozuDevlib
