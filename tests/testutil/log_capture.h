// Captures the library log for a test: registers an application logger at
// the debug level and keeps every formatted message, in order.
#pragma once

#include <string>
#include <vector>

namespace QorTest {

class LogCapture {
 public:
  struct Line {
    int priority;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const;
  std::string text() const;  // every message concatenated
  bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  void clear();
};

}  // namespace QorTest
