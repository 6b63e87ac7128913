// What a handle of the thread module is inside the OS layer: one base for
// thread, mutex and event handles, so that closing any is the same call.
#pragma once

#include "osl/osl_handle.h"

enum class osl_handle_kind { thread, self, mutex, event };

struct osl_handle {
  explicit osl_handle(osl_handle_kind k) : kind(k) {}
  virtual ~osl_handle() = default;
  osl_handle(const osl_handle&) = delete;
  osl_handle& operator=(const osl_handle&) = delete;
  const osl_handle_kind kind;
};
