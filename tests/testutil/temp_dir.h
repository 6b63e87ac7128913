// Scratch folders and captured streams for tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qortest {

// A fresh folder under the temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // Names of the entries, sorted, without "." and "..".
  std::vector<std::string> entries() const;

 private:
  std::string m_path;
};

// An anonymous temporary file standing in for a console stream.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  FILE* file() const { return m_file; }
  // Everything written so far.
  std::string text() const;

 private:
  FILE* m_file;
};

std::string readFile(const std::string& path);
// The texts of every file in folder, one after another in name order.
std::string folderText(const TempDir& folder);

}  // namespace qortest
