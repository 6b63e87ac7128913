// What a handle of the thread module is inside the OS layer: one base for
// thread, mutex and event handles, so that closing any is the same call.
#pragma once

#include "osl/osl_handle.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

enum class osl_handle_kind { thread, self, mutex, event };

struct osl_handle {
  explicit osl_handle(osl_handle_kind k) : kind(k) {}
  virtual ~osl_handle() = default;
  osl_handle(const osl_handle&) = delete;
  osl_handle& operator=(const osl_handle&) = delete;
  const osl_handle_kind kind;
};

QORDEX_API_END
