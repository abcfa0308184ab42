// The relay's HTTPS interface: create an address, delete one, switch its secret.
#include "base/format.h"
#include "base/json.h"
#include "relay/address.h"
#include "relay/http.h"
#include "relay/relay.h"

namespace glintry::relay {
namespace {

// Turns each operation on a relay address into one request, and its answer into a value or an
// error. Create authorises with the caller's credential and returns a Hook, whose ID and Token the
// later Delete and RequireSecret calls send. When no answer came the error is made by unreachable;
// an unexpected status goes to relayError, which prefers the relay's own words. Nothing is retried
// here.
constexpr size_t kErrorBody = 4096;

struct RelayError {
  std::string error;
};
constexpr auto JsonFields(std::type_identity<RelayError>) {
  return std::tuple{json::F("error", &RelayError::error)};
}

// What the relay said went wrong: its JSON "error" text, else the status line.
Error relayError(const HttpAnswer& answer) {
  // A JSON error longer than 4096 bytes is cut, no longer parses, and so falls back to the status
  // line.
  std::string_view body = std::string_view(answer.body).substr(0, kErrorBody);
  if (auto v = json::Parse(body); v && v->type == json::Value::Type::kObject) {
    RelayError e;
    if (json::ReadValue(*v, e) && !e.error.empty()) return Errorf("the relay said: %s", e.error);
  }
  return Errorf("the relay answered %s", answer.StatusLine());
}

Error unreachable(const Error& cause) { return Errorf("can't reach the relay: %w", cause); }

std::string bearer(std::string_view token) { return "Authorization: Bearer " + std::string(token); }

}  // namespace

Result<Hook> Product::Create(std::stop_token stop, std::string_view provider,
                             std::string_view credential) const {
  json::Writer w;
  w.BeginObject();
  w.Key("provider");
  w.String(provider);
  w.EndObject();
  HttpRequest req{.method = "POST",
                  .url = TRY(Collection(ID)),
                  .headers = {"Content-Type: application/json", bearer(credential)},
                  .body = w.Take(),
                  .limit = limits_.request,
                  .caFile = caFile};
  auto answer = Send(req, stop);
  if (!answer) return Fail(unreachable(answer.error()));
  // Only 201 counts as created; even a 200 is reported as an error.
  if (answer->status != 201) return Fail(relayError(*answer));
  Hook hook;
  // Set before the answer is read into the same record, so values the relay sends for these two
  // fields win.
  hook.Provider = provider;
  hook.Added = RFC3339(clock_.WallNow());
  auto v = TRY(json::Parse(answer->body));
  TRY_VOID(json::ReadValue(v, hook));
  return hook;
}

Status Product::Delete(std::stop_token stop, const Hook& hook) const {
  HttpRequest req{.method = "DELETE",
                  .url = TRY(HookAddress(ID, hook.ID)),
                  .headers = {bearer(hook.Token)},
                  .body = {},
                  .limit = limits_.request,
                  .maxBody = kErrorBody,
                  .caFile = caFile};
  auto answer = Send(req, stop);
  if (!answer) return Fail(unreachable(answer.error()));
  // Accepting 404 lets a caller repeat a Delete whose first answer was lost.
  if (answer->status == 204 || answer->status == 404) return {};
  return Fail(relayError(*answer));
}

// The hook is const and keeps its old RequireSecret value; recording the new one is up to the
// caller. Unlike in Delete, a 404 is an error here.
Status Product::RequireSecret(std::stop_token stop, const Hook& hook, bool on) const {
  HttpRequest req{.method = "PATCH",
                  .url = TRY(HookAddress(ID, hook.ID)),
                  .headers = {bearer(hook.Token), "Content-Type: application/json"},
                  .body = on ? R"({"requireSecret":true})" : R"({"requireSecret":false})",
                  .limit = limits_.request,
                  .maxBody = kErrorBody,
                  .caFile = caFile};
  auto answer = Send(req, stop);
  if (!answer) return Fail(unreachable(answer.error()));
  if (answer->status == 200) return {};
  return Fail(relayError(*answer));
}

}  // namespace glintry::relay
