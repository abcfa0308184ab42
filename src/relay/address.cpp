// The relay's base address from the environment and the addresses made from it.
#include "relay/address.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/format.h"
#include "http/http.h"

namespace glintry::relay {
namespace {

// Decides which relay to talk to and builds the addresses under it. The base text comes from the
// environment or the built-in default, and ParseServer, resting on libcurl's URL parser, judges
// its scheme and host. Collection, HookAddress and ConnectAddress build on one another, and an id
// is checked before it is appended, so a bad id or base comes back as an error. Nothing is kept
// between calls.
constexpr size_t kMaxID = 128;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Owns the string curl_url_get allocates; curl_free accepts null, so a failed get needs no special
// case.
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

// A missing component and a failed lookup both come back as "", so callers can't tell them apart.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  CurlText t;
  if (curl_url_get(u, which, &t.p, flags) != CURLUE_OK || t.p == nullptr) return {};
  return t.p;
}

// Percent-escapes what a path segment must not carry. CheckID already keeps ids to safe letters;
// this keeps the address sound should the pattern ever widen.
std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += Sprintf("%%%02X", static_cast<unsigned>(c));
    }
  }
  return out;
}

}  // namespace

Result<Url> ParseServer(std::string_view address) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return Fail(Error("out of memory"));
  std::string text(address);
  // With no flags set, libcurl refuses text without a scheme, such as "host/path".
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Fail(Errorf("relay address %q: not an address", address));
  }
  Url out;
  std::string scheme = part(u.get(), CURLUPART_SCHEME);
  out.host = part(u.get(), CURLUPART_HOST);
  // libcurl keeps the brackets of an IPv6 host: "[::1]" becomes "::1" here, the form the loopback
  // check and the resolver get.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  if (scheme == "https") {
    out.tls = true;
  } else if (scheme != "http" || !http::IsLoopbackHost(out.host)) {
    return Fail(
        Errorf("relay address %q: want https (http only for this computer's own addresses)", address));
  }
  out.port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  out.target = part(u.get(), CURLUPART_PATH);
  std::string query = part(u.get(), CURLUPART_QUERY);
  if (!query.empty()) out.target += "?" + query;
  if (out.target.empty()) out.target = "/";
  return out;
}

Result<std::string> Server() {
  std::string s(kDefaultServer);
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("RELAY_SERVER"); env != nullptr && env[0] != '\0') s = env;
  while (s.ends_with('/')) s.pop_back();
  // Parsed only as a check; the text itself is returned.
  TRY(ParseServer(s));
  return s;
}

Status CheckID(std::string_view what, std::string_view id) {
  bool ok = !id.empty() && id.size() <= kMaxID;
  for (unsigned char c : id) ok = ok && (std::isalnum(c) || c == '-' || c == '_');
  if (!ok) return Fail(Errorf("%s %q: letters, digits, dashes and underscores, 1 to %d", what, id, kMaxID));
  return {};
}

Result<std::string> Collection(std::string_view product) {
  TRY_VOID(CheckID("relay product", product));
  return TRY(Server()) + "/v1/" + escape(product) + "/hooks";
}

Result<std::string> HookAddress(std::string_view product, std::string_view hook) {
  TRY_VOID(CheckID("relay address id", hook));
  return TRY(Collection(product)) + "/" + escape(hook);
}

Result<std::string> ConnectAddress(std::string_view product, std::string_view hook) {
  return WebSocketForm(TRY(HookAddress(product, hook)) + "/connect");
}

std::string WebSocketForm(std::string_view address) {
  // Dropping four letters keeps the "s" of https, so "https:" turns into "wss:" and "http:" into
  // "ws:".
  if (address.starts_with("http")) return "ws" + std::string(address.substr(4));
  return "ws" + std::string(address);
}

}  // namespace glintry::relay
