// A TPer's reply, as the TCG layer reads it: the token walk with every
// token's value and text, the method status, the reply check, and the
// session's reading of SyncSession, Authenticate and End of Session
// replies. The bytes are tried both as the whole received buffer (headers
// included) and as a payload behind well-formed headers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devlib/tcg/qorlib_tcg_session.h"
#include "fuzz/fuzz_support.h"
#include "testutil/tcg_canned_dev.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;

namespace {

class FuzzTcgDev : public QorTcgCmdSet {
 public:
  FuzzTcgDev(QorGenDev*& device, bool enterprise) : QorTcgCmdSet(device), enterprise_(enterprise) { setCommId(0x07FE); }
  bool isEnterprise() override { return enterprise_; }

 private:
  bool enterprise_;
};

void walk(QorTcgResponse& reply) {
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  // Every read consumes at least one byte, so the walk ends within the payload.
  for (unsigned steps = 0; steps <= reply.getData().getLength(); ++steps) {
    QorTcgToken* token = nullptr;
    if (reply.nextToken(kind, &token) != 0 || kind == TCG_TOKEN_END) {
      QorTcgResponse::releaseToken(&token);
      break;
    }
    if (token != nullptr) {
      qorfuzz::parse([&] { (void)token->value(); });
      qorfuzz::parse([&] { (void)token->convertStr(); });
    }
    QorTcgResponse::releaseToken(&token);
  }
  QorTcgToken* token = nullptr;
  (void)reply.tokenAt(4, kind, &token);
  QorTcgResponse::releaseToken(&token);
  (void)reply.getMethodStatus();
}

// The session against a drive that answers every receive with these bytes.
void converse(const std::vector<uint8_t>& answer, bool enterprise) {
  QorTest::CannedTcgDev canned;
  for (int i = 0; i < 4; ++i) canned.replies.push_back(answer);
  QorGenDev* device = &canned;
  FuzzTcgDev tcg(device, enterprise);
  QorTcgCmdSet* set = &tcg;
  QorTcgSession session(set);
  (void)session.start(enterprise ? TCG_UID_ENT_LOCKING_SP : TCG_UID_ADMIN_SP, true,
                      enterprise ? TCG_UID_BANDMASTER0 : TCG_UID_SID, "pin");
  if (session.isOpen()) (void)session.authenticate(TCG_UID_SID, "pin");
  (void)session.end();
  session.invalidateSession();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  qorfuzz::NoPauses noPauses;  // a "not ready" reply is asked for again after a pause
  std::vector<uint8_t> bytes(data, data + size);

  QorTcgResponse raw;
  std::copy_n(bytes.begin(), std::min<size_t>(size, raw.getLength()), raw.getBuffer());
  walk(raw);
  QorTcgResponse framed;
  std::vector<uint8_t> asPayload = QorTest::framedReply(
      std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(size, framed.getData().getLength())));
  std::copy_n(asPayload.begin(), std::min<size_t>(asPayload.size(), framed.getLength()), framed.getBuffer());
  walk(framed);

  for (bool enterprise : {false, true}) {
    converse(bytes, enterprise);
    converse(asPayload, enterprise);
  }
  return 0;
}
