// The name or the text of a result item, in 8 bytes.
//
// A decoded internal log makes millions of items whose names are the
// layouts' own fixed texts ("Number of READ commands"): those are borrowed
// (QorItemText::fixed), never copied, so an item costs no allocation and no
// more memory than its own 32 bytes. Any other text (built at run time, read
// from the drive) is copied into storage the text owns and frees (cut from
// shared chunks, qorlib_itemtext.cpp). Copies of a borrowed text borrow too;
// copies of an owned one copy.
//
// It reads as a string: c_str, size, comparisons with any string, and
// conversion to std::string and std::string_view.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorItemText {
 public:
  constexpr QorItemText() noexcept = default;
  // A copy of text.
  QorItemText(std::string_view text);
  QorItemText(const std::string& text) : QorItemText(std::string_view(text)) {}
  // A copy of text; null is the empty text.
  QorItemText(const char* text) : QorItemText(text != nullptr ? std::string_view(text) : std::string_view()) {}

  // Borrows text, which must end in a NUL byte and outlive every item that
  // holds it: a literal, or a name of a constexpr layout table.
  static QorItemText fixed(const char* text) noexcept {
    QorItemText borrowed;
    borrowed.bits_ = reinterpret_cast<uintptr_t>(text);
    return borrowed;
  }
  // The same for a view whose text ends where its NUL byte is.
  static QorItemText fixed(std::string_view text) noexcept { return fixed(text.data()); }

  QorItemText(const QorItemText& other) : bits_(other.bits_) {
    if (!other.isFixed()) copyOwned(other);
  }
  QorItemText(QorItemText&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  QorItemText& operator=(const QorItemText& other);
  QorItemText& operator=(QorItemText&& other) noexcept;
  ~QorItemText() {
    if (!isFixed()) freeOwned();
  }

  const char* c_str() const noexcept { return bits_ == 0 ? "" : pointer(); }
  const char* data() const noexcept { return c_str(); }
  size_t size() const noexcept;
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return bits_ == 0 || *pointer() == '\0'; }
  bool isFixed() const noexcept { return (bits_ & kOwned) == 0; }

  std::string_view view() const noexcept { return std::string_view(c_str(), size()); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }

  size_t find(std::string_view part, size_t from = 0) const noexcept { return view().find(part, from); }
  size_t find(char c, size_t from = 0) const noexcept { return view().find(c, from); }
  size_t rfind(std::string_view part, size_t from = std::string_view::npos) const noexcept {
    return view().rfind(part, from);
  }
  std::string substr(size_t from, size_t count = std::string_view::npos) const {
    return std::string(view().substr(from, count));
  }
  bool starts_with(std::string_view part) const noexcept { return view().starts_with(part); }
  bool ends_with(std::string_view part) const noexcept { return view().ends_with(part); }
  int compare(std::string_view other) const noexcept { return view().compare(other); }

  friend bool operator==(const QorItemText& a, const QorItemText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const QorItemText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const QorItemText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const QorItemText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const QorItemText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::string operator+(const QorItemText& a, std::string_view b) { return std::string(a.view()).append(b); }
  friend std::string operator+(std::string_view a, const QorItemText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const char* a, const QorItemText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const std::string& a, const QorItemText& b) { return std::string(a).append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const QorItemText& text) { return out << text.view(); }

 private:
  // bits_ points at the text's first character; its top bit (never set in
  // a user-space address) marks an owned text, whose length and storage
  // lie before it.
  static constexpr uintptr_t kOwned = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
  static_assert(sizeof(uintptr_t) == 8, "item texts tag the top bit of a 64-bit address");

  const char* pointer() const noexcept { return reinterpret_cast<const char*>(bits_ & ~kOwned); }
  void copyOwned(const QorItemText& other);
  void freeOwned() noexcept;

  uintptr_t bits_ = 0;  // 0: the empty text
};

static_assert(sizeof(QorItemText) == 8);

}  // namespace DezozuDevlib

QORDEX_API_END
