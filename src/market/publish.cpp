// The market token's file and the authenticated requests of publishing.
#include "market/publish.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/posix.h"
#include "base/unicode.h"
#include "http/http.h"
#include "settings/file.h"
#include "site/site.h"

namespace glintry::market {

namespace {

using namespace std::chrono_literals;

// The upper bound for a request here. The shorter of this and the caller's limit applies: 5 s
// stays 5 s, 60 s becomes 15 s.
constexpr std::chrono::milliseconds kClientTimeout = 15s;
// The most of an answer's body that is read; a longer one is cut and then usually fails to decode.
constexpr size_t kMaxAnswer = 64 * 1024;
// Owner only, because whoever can read the file can publish with the token.
constexpr mode_t kTokenMode = 0600;
constexpr mode_t kFolderMode = 0755;

struct ErrorAnswer {
  std::string Error{};
};
constexpr auto JsonFields(std::type_identity<ErrorAnswer>) {
  return std::tuple{json::F("error", &ErrorAnswer::Error)};
}

struct User {
  std::string Handle{};
};
constexpr auto JsonFields(std::type_identity<User>) { return std::tuple{json::F("handle", &User::Handle)}; }

// The user is optional because an answer can succeed without naming one; `Who` turns that into an
// error.
struct Me {
  std::optional<market::User> User{};
};
constexpr auto JsonFields(std::type_identity<Me>) { return std::tuple{json::F("user", &Me::User)}; }

// Sends `req` with the token and reads a successful answer into `out`.
template <class T>
Status answer(http::Request req, std::stop_token stop, std::string_view token, T& out) {
  // Comes before the token is put into the request, so an address that fails the check is never
  // contacted.
  TRY_VOID(CheckTokenAddress(req.url));
  // A line break in the token would start a header of its own.
  for (unsigned char c : token) {
    // The loop variable is unsigned so that bytes from 0x80 up pass; as a signed char they would
    // be negative and count as below 0x20.
    if (c < 0x20 || c == 0x7f)
      return Fail(Error("the market token holds a control character: glintry-pro market login again"));
  }
  // Appended, so headers that the caller has already set, such as the content type in `Publish`,
  // are kept.
  req.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  req.headers.emplace_back("Accept", "application/json");
  // A redirect could take the token to another host, or down to plain http.
  req.followRedirects = false;
  req.maxBody = kMaxAnswer;
  const http::Response r = TRY(http::Do(req, stop));
  // Redirects aren't followed, so a 302 doesn't count as success and goes on to the error handling
  // below.
  if (r.status < 300) return json::Read(r.body, out);
  ErrorAnswer e;
  // The server's own message is used only when the body decodes and the message isn't empty;
  // otherwise the status has to do.
  if (json::Read(r.body, e) && !e.Error.empty()) {
    if (r.status == 401) {
      return Fail(Errorf("%s: the token isn't valid any more, so glintry-pro market login again", e.Error));
    }
    return Fail(Error(e.Error));
  }
  return Fail(Errorf("the marketplace answered %s", r.Status()));
}

}  // namespace

const Error& ErrNoToken() {
  // Built once on first use, so every caller gets a reference to the same object.
  static const Error e = Error::Sentinel("not signed in to the marketplace: glintry-pro market login");
  return e;
}

Result<std::string> TokenPath() {
  std::filesystem::path settings = TRY(settings::Path());
  return (settings.parent_path() / "market-token").string();
}

Result<std::string> Token() {
  // The name is copied into a string because getenv needs a terminating zero, which a view doesn't
  // promise. The value is returned untrimmed, so a line break at its end makes `answer` refuse it.
  if (const char* env = std::getenv(std::string(kTokenEnv).c_str()); env != nullptr && env[0] != '\0') {
    return std::string(env);
  }
  const std::string path = TRY(TokenPath());
  auto content = posix::ReadFile(path);
  if (!content) {
    // Only a missing file means not signed in. Other failures, such as a denied read, keep their
    // own error.
    if (content.error().Code() == ENOENT) return Fail(ErrNoToken());
    return Fail(content.error());
  }
  // Takes off the line break that `SaveToken` adds, which `answer` would refuse as a control
  // character.
  return std::string(text::TrimSpace(*content));
}

Status SaveToken(std::string_view token) {
  const std::string path = TRY(TokenPath());
  if (token.empty()) {
    // A file that is already gone counts as deleted, so signing out twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(posix::SysError("remove", path, errno));
    return {};
  }
  return WriteFileAtomic(path, std::string(token) + "\n", kTokenMode, kFolderMode);
}

Status CheckTokenAddress(std::string_view url) {
  const auto colon = url.find("://");
  // Lower-cased because schemes ignore case. Without "://" the scheme is empty and the address is
  // refused at the end.
  const std::string scheme = text::ToLower(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  std::string_view authority = colon == std::string_view::npos ? url : url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (scheme == "https") return {};
  if (scheme == "http") {
    // Only plain host names: a backslash or a blank could be read apart by the transfer library.
    bool plain = true;
    for (unsigned char c : authority) plain = plain && c > 0x20 && c < 0x7f && c != '\\';
    std::string_view host = authority.substr(authority.rfind('@') + 1);
    if (host.starts_with('[')) {
      // An IPv6 address has colons of its own, so the brackets delimit it: "[::1]:8080" gives
      // "::1". Without a closing bracket the host is empty.
      host = host.substr(1, host.find(']') == std::string_view::npos ? 0 : host.find(']') - 1);
    } else {
      // Drops the port: "localhost:8080" gives "localhost".
      host = host.substr(0, host.find(':'));
    }
    if (plain && http::IsLoopbackHost(text::ToLower(host))) return {};
  }
  return Fail(
      Errorf("won't send the market token to %s://%s: a bearer token in clear text can be read on the way "
             "(want https; plain http only to this computer)",
             scheme, authority));
}

Result<std::string> Who(std::stop_token stop, std::chrono::milliseconds limit, std::string_view token) {
  http::Request req;
  req.url = site::Server() + "/api/me";
  req.timeout = std::min(limit, kClientTimeout);
  Me me;
  TRY_VOID(answer(std::move(req), stop, token, me));
  if (!me.User) {
    return Fail(Errorf("that token isn't valid: make a new one on %s/market/publish/", site::kName));
  }
  return me.User->Handle;
}

Result<Published> Publish(std::stop_token stop, std::chrono::milliseconds limit, std::string_view token,
                          const Item& it) {
  // Fetched once, so the address in the result has the same base as the request.
  const std::string base = site::Server();
  http::Request req;
  req.method = "POST";
  req.url = base + "/api/market/items";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::Write(it);
  req.timeout = std::min(limit, kClientTimeout);
  Published out;
  TRY_VOID(answer(std::move(req), stop, token, out));
  out.URL = base + out.URL;
  return out;
}

}  // namespace glintry::market
