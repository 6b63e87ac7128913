// A drive's Level 0 Discovery response, as the TCG layer reads it: the
// descriptor walk, every getter with its descriptor's fields, print and
// items, the port queries, and the factory over a drive that answers with
// these bytes (and the Level 0 report of the device it makes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/tcg/qorlib_tcg_dev.h"
#include "devlib/tcg/qorlib_tcg_level0.h"
#include "fuzz/fuzz_support.h"
#include "testutil/tcg_canned_dev.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;

namespace {

// Desc is deduced from the getter's signature, so one template serves getters of different
// descriptor types. A nonzero status or a null pointer ends the visit before any use. Otherwise
// the descriptor is printed, turned into items and only then handed back to the same data object
// it came from.
template <class Desc>
void visit(QorTcgLevel0DiscoveryData& data, qor_status_t (QorTcgLevel0DiscoveryData::*getter)(Desc*&)) {
  Desc* desc = nullptr;
  if ((data.*getter)(desc) != 0 || desc == nullptr) return;
  desc->print(qorfuzz::sink());
  std::vector<_QorDataItem> items;
  desc->fillItems(items);
  data.putFeatureDesc(desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Cut to kLength so that the copy into discovery's buffer stops there. A shorter input
  // overwrites only the front of that buffer. The same cut bytes become the drive's second reply
  // further down.
  std::vector<uint8_t> bytes(data, data + std::min<size_t>(size, QorTcgLevel0DiscoveryData::kLength));
  QorTcgLevel0DiscoveryData discovery;
  std::copy(bytes.begin(), bytes.end(), discovery.getBuffer());

  visit(discovery, &QorTcgLevel0DiscoveryData::getTPerFeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getLockingFeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getRptFeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getEntepriseSscFeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getOpalSscV1FeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getLogDsFeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getOpalSscV2FeatureDesc);
  visit(discovery, &QorTcgLevel0DiscoveryData::getPyriteSscFeatureDesc);
  QorTcgLevel0LogPortSetFeatureDesc* ports = nullptr;
  if (discovery.getLogPortSetFeatureDesc(ports) == 0) {
    bool locked = false;
    (void)ports->getPortLockStatus(0x00010001, locked);
    (void)ports->isPortSupported(0x00010002);
    for (uint32_t i = 0; i < ports->getPortCount(); ++i) ports->getPortInfo(i).print(qorfuzz::sink());
    std::vector<_QorDataItem> items;
    ports->fillItems(items);
  }
  // ssc starts as null for each code, so no pointer carries over from the code before it.
  for (uint16_t code : {0x0100, 0x0200, 0x0203, 0x0302, 0x0001}) {
    QorTcgLevel0SscFeatureDesc* ssc = nullptr;
    (void)discovery.getSscFeatureDesc(ssc, code);
  }
  discovery.print(qorfuzz::sink());
  QorTcgLevel0DiscoveryData copy(discovery);

  QorTest::CannedTcgDev drive;
  // The first reply is a protocol list: the 3 in byte 7 is the length, and the three bytes after
  // it name protocols 0, 1 and 2. The fuzzed discovery bytes come second.
  drive.replies = {{0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 2}, bytes};
  QorGenDev* device = &drive;
  bool supported = false;
  qorfuzz::parse([&] {
    // dev dies at the end of the lambda, while drive is declared outside it and so outlives the
    // device built on it.
    std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
    QorDevGenData<_QorDiscovery0Feature*> out;
    (void)dev->readDiscovery0Page(out, TCG_DISC0_ALL);
    // out holds raw pointers that are released here. The read's status is ignored, so features
    // gathered before an error return are deleted too.
    for (auto* feature : out.items) delete feature;
  });
  return 0;
}
