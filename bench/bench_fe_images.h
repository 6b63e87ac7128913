// Front-end (FE) log images for the benchmarks: noise with the family's
// signatures and a factory text, for the two-image layout (images of the
// shortest lengths the layout takes) and the one-image layout. Noise gives
// about a quarter of the 210 sense entries a medium or recovered key, so the
// report carries a long device error log.
#pragma once

#include <cstdint>
#include <cstring>

#include "bench/bench_measure.h"
#include "devlib/qorlib_logbuffer.h"

namespace QorBench {

struct FeCase {
  const char* name;
  const char* model;       // as the decode-log command takes it
  unsigned modelIndex;
  unsigned first, second;  // image lengths; second 0: one image
  uint64_t signature1;
  unsigned factoryText;    // byte of the factory text in its image
};

inline constexpr FeCase kFeCases[] = {
    {"RQ43RQ44 pair", "RQ43PH", 8, 837847, 2483879, 0x010CD8D4010CD8D0ull, 164 + 4},
    {"PN52TKBarlokR one", "PN52TK", 14, 2382159, 0, 0x0143E1700143E16Cull, 2329200 + 4},
};

struct FeImages {
  DezozuDevlib::QorLogBuffer first, second;  // second empty for one image
};

inline FeImages feImages(const FeCase& c) {
  using DezozuDevlib::QorLogBuffer;
  auto putBE = [](QorLogBuffer& image, uint64_t value) {
    for (unsigned i = 0; i < 8; ++i) image.getBuffer()[i] = (unsigned char)(value >> (8 * (7 - i)));
  };
  FeImages images;
  images.first = QorLogBuffer(c.first, DezozuDevlib::QOR_LITTLE_ENDIAN, 0, 0, "first");
  fillNoise(images.first.getBuffer(), c.first, 0x2545F4914F6CDD1Dull);
  putBE(images.first, c.signature1);
  if (c.second != 0) {
    images.second = QorLogBuffer(c.second, DezozuDevlib::QOR_LITTLE_ENDIAN, 0, 0, "second");
    fillNoise(images.second.getBuffer(), c.second, 0xD1B54A32D192ED03ull);
    putBE(images.second, 0x209678B4209678B0ull);
  }
  QorLogBuffer& textImage = c.second != 0 ? images.second : images.first;
  const char kText[] = "a,b,c,d,e,BENCH MODEL,";
  std::memcpy(textImage.getBuffer() + c.factoryText, kText, sizeof kText - 1);
  return images;
}

}  // namespace QorBench
