/*
 * Builds a tar archive in memory with libarchive and then writes it to a file, whole or cut off
 * after a given number of bytes. Each member spec becomes a header and its data, which the writer
 * passes to CutSink. The file is written only once the writer is closed, because closing still
 * puts out buffered bytes.
 */
#include "testutil/tar_archive.h"

#include <archive.h>
#include <gtest/gtest.h>

#include <fstream>

namespace qortest {

namespace {

// What libarchive's writer puts out, cut after keep bytes: the rest of the
// archive (the data a member claims and does not have, written as zeros)
// is refused, which also ends the writer's work at once.
struct CutSink {
  std::string bytes;
  size_t keep;
  static la_ssize_t write(archive*, void* self, const void* data, size_t size) {
    auto* sink = static_cast<CutSink*>(self);
    // With keep 1000 and 600 bytes held, a block of 512 adds 400 and fails; one that ends exactly
    // at keep is still taken whole.
    if (sink->bytes.size() + size > sink->keep) {
      sink->bytes.append(static_cast<const char*>(data), sink->keep - sink->bytes.size());
      return -1;
    }
    sink->bytes.append(static_cast<const char*>(data), size);
    return la_ssize_t(size);
  }
};

}  // namespace

void writeArchive(const std::string& path, const std::vector<TarMemberSpec>& members, size_t keep) {
  CutSink sink{{}, keep};
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  // Keeps the last block from being padded to the full block size.
  archive_write_set_bytes_in_last_block(writer, 1);
  ASSERT_EQ(archive_write_open2(writer, &sink, nullptr, CutSink::write, nullptr, nullptr), ARCHIVE_OK);
  for (const TarMemberSpec& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_perm(entry, 0644);
    if (!m.symlink.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, m.symlink.c_str());
    } else if (!m.hardlink.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, m.hardlink.c_str());
    } else {
      // A negative claim means the true size; otherwise the header states the claim, whatever data
      // follows.
      la_int64_t size = m.claim >= 0 ? m.claim : la_int64_t(m.data.size());
      archive_entry_set_filetype(entry, m.type);
      archive_entry_set_size(entry, size);
      archive_entry_set_mtime(entry, kTarMemberMtime, 0);
      // Size 1000 with 3 data bytes declares one extent at offset 997, after a hole.
      if (m.sparse) archive_entry_sparse_add_entry(entry, size - la_int64_t(m.data.size()), la_int64_t(m.data.size()));
    }
    if (archive_write_header(writer, entry) == ARCHIVE_OK && !m.data.empty())
      archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  std::ofstream(path, std::ios::binary).write(sink.bytes.data(), std::streamsize(sink.bytes.size()));
}

}  // namespace qortest
