// The input of the internal-log fuzz targets: a parent buffer made from the
// input's bytes and a window of it, with every parent byte outside the
// window poisoned under AddressSanitizer while a section is built and used,
// so that a section reading outside its window is caught.
//
// Input: byte 0 for the target (flags, model), bytes 1-4 the parent's
// length, bytes 5-8 the window's offset, bytes 9-12 its length
// (little-endian, each reduced to a range around the parent's length); the
// rest is repeated to fill the parent. Small inputs so reach sections of
// any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/qorlib_buffer.h"
#include "fuzz/fuzz_support.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace qorfuzz {

class IntLogWindow {
 public:
  static constexpr size_t kHeader = 13;

  // The input must hold at least kHeader bytes.
  IntLogWindow(const uint8_t* data, size_t size, unsigned maxParent)
      : control_(data[0]),
        parentLength_(word(data + 1) % maxParent + 1),
        offset_(reduced(word(data + 5))),
        length_(reduced(word(data + 9))),
        // The parent is a window of a larger buffer, placed so that the
        // section's first byte is 8-byte aligned: AddressSanitizer poisons
        // whole 8-byte granules before a window, so the window must begin one.
        whole_(parentLength_ + 16, DezozuDevlib::QOR_LITTLE_ENDIAN),
        parent_(whole_, (8 - offset_ % 8) % 8, parentLength_) {
    const uint8_t* pattern = data + kHeader;
    size_t patternLength = size - kHeader;
    for (unsigned i = 0; patternLength != 0 && i < parentLength_; ++i)
      parent_.getBuffer()[i] = pattern[i % patternLength];
  }

  uint8_t control() const { return control_; }
  DezozuDevlib::QorBuffer& parent() { return parent_; }
  unsigned offset() const { return offset_; }
  unsigned length() const { return length_; }

  // Runs use with the bytes outside the window poisoned.
  template <class Use>
  void guarded(Use&& use) {
    guarded(length_, use);
  }
  // The same for a section of a fixed length at the window's offset.
  template <class Use>
  void guarded(unsigned length, Use&& use) {
    bool fits = offset_ < parentLength_ && uint64_t(offset_) + length <= parentLength_;
    unsigned char* start = whole_.getBuffer();
    unsigned char* windowStart = parent_.getBuffer() + (fits ? offset_ : 0);
    unsigned char* windowEnd = fits ? windowStart + length : windowStart;
    unsigned char* end = start + whole_.getLength();
    ASAN_POISON_MEMORY_REGION(start, size_t(windowStart - start));
    ASAN_POISON_MEMORY_REGION(windowEnd, size_t(end - windowEnd));
    use();
    ASAN_UNPOISON_MEMORY_REGION(start, whole_.getLength());
  }

 private:
  static uint32_t word(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  }
  // Mostly inside the parent, sometimes past it, at its end, or wrapping.
  unsigned reduced(uint32_t value) const { return value >= 0xFFFFFF00u ? value : value % (parentLength_ + 16); }

  uint8_t control_;
  unsigned parentLength_;
  unsigned offset_;
  unsigned length_;
  DezozuDevlib::QorBuffer whole_;
  DezozuDevlib::QorSubBuffer parent_;
};

// A section or record made by build; null when its constructor refuses the
// window with a status word (the one way out a constructor has).
template <class Section, class Build>
std::unique_ptr<Section> built(Build build) {
  std::unique_ptr<Section> section;
  parse([&] { section = build(); });
  return section;
}

// What every section offers, none of which may throw once it is built.
inline void useSection(DezozuDevlib::QorIntLogSection& section, FILE* sink) {
  section.print(sink);
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDataItem> items;
  section.fillItems(items);
  if (section.getLength() >= 4) (void)section.getDataLogCategory();
}

}  // namespace qorfuzz
