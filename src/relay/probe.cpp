// The test request of an address: the relay posts a test event to the address's own connection.
#include "base/format.h"
#include "relay/address.h"
#include "relay/http.h"
#include "relay/relay.h"

namespace glintry::relay {
namespace {

constexpr size_t kAnswerBody = 4096;

}  // namespace

Status Product::SendTest(std::stop_token stop, const Hook& hook) const {
  const std::string url = hook.URL + "/test";
  // The secret goes only to the address the relay gave, and never in clear text across a network.
  TRY_VOID(ParseServer(url));
  HttpRequest req{.method = "POST",
                  .url = url,
                  .headers = {"Authorization: Bearer " + hook.Secret},
                  .body = {},
                  .limit = limits_.request,
                  .maxBody = kAnswerBody,
                  .caFile = caFile};
  auto answer = Send(req, stop);
  if (!answer) return Fail(Errorf("can't reach the relay: %w", answer.error()));
  if (answer->status == 200) return {};
  return Fail(Errorf("the relay answered %s", answer->StatusLine()));
}

}  // namespace glintry::relay
