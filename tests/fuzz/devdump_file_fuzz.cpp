// A device-dump file as the decoder reads it: the header block, the data
// headers' offsets and lengths, failed sections, and the report's titles,
// device-information items and feature sections of what was read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cmdlib/cmdlib_devdump_decode.h"
#include "devlib/qorlib_dumpfile.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace QordexCmdlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // fmemopen refuses an empty buffer; one spare byte stays outside the size.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  QorDevDumpContents contents;
  qorlib_devdump_read(file, size, contents);
  std::fclose(file);
  for (const _QorDevDumpData& section : contents.sections) {
    qorfuzz::parse([&] {
      std::vector<_QorDataItem> items;
      cmdlib_dump_section_title(section, contents.type);
      if (section.type == QOR_DUMP_DEVICE_INFO) cmdlib_dump_info_items(section.data, contents.version, items);
      cmdlib_dump_write_items(qorfuzz::sink(), items, 0, true);
      if (section.type == QOR_DUMP_FEATURE && section.data != nullptr) {
        QorDevDumpFeatureBuffer feature(section.data, QorDevDumpFeatureBuffer::areaLength(section.data->getLength()));
        feature.current().fields().value("Feature Value");
      }
    });
  }
  return 0;
}
