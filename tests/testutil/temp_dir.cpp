/*
 * Gives tests scratch folders and a temporary file to use as a stream, and reads back as raw bytes
 * what was written to them.
 */
#include "testutil/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qortest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qordex-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern names the folder only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

CapturedStream::CapturedStream() : m_file(std::tmpfile()) {
  if (m_file == nullptr) throw std::runtime_error("tmpfile failed");
}

CapturedStream::~CapturedStream() { std::fclose(m_file); }

std::string CapturedStream::text() const {
  std::fflush(m_file);
  // The stream's position serves as the length, so it must stand at the end on entry; a failed
  // ftell yields empty text.
  long end = std::ftell(m_file);
  std::string text(size_t(end < 0 ? 0 : end), '\0');
  std::rewind(m_file);
  size_t got = std::fread(text.data(), 1, text.size(), m_file);
  text.resize(got);
  // Later writes must append, and the next call measures from here.
  std::fseek(m_file, 0, SEEK_END);
  return text;
}

// A file that cannot be opened reads as empty, so stopOnceUnderWay can keep polling.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string folderText(const TempDir& folder) {
  std::string text;
  for (const std::string& name : folder.entries()) text += readFile(folder.path() + "/" + name);
  return text;
}

}  // namespace qortest
