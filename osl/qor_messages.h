#pragma once

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

struct QorMessageRow {
  unsigned short code;
  const char* text;
};

// The 190 rows of the message table, in code order.
extern const QorMessageRow kQorMessages[];
extern const unsigned kQorMessageCount;

QORDEX_API_END
