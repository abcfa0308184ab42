// The market's web interface: listing, item download and install count.
#include "market/remote.h"

#include <algorithm>

#include "base/format.h"
#include "http/http.h"
#include "site/site.h"

namespace glintry::market {

namespace {

using namespace std::chrono_literals;

// The client's limit on one whole request; callers may set a shorter one.
constexpr std::chrono::milliseconds kClientTimeout = 15s;
// The install count gives up after this long.
constexpr std::chrono::milliseconds kCountTimeout = 3s;

struct Listing {
  std::vector<Summary> Items{};
};
constexpr auto JsonFields(std::type_identity<Listing>) {
  return std::tuple{json::F("items", &Listing::Items)};
}

struct CountBody {
  std::string ID{};
};
constexpr auto JsonFields(std::type_identity<CountBody>) { return std::tuple{json::F("id", &CountBody::ID)}; }

Error answered(const http::Response& r) { return Errorf("the marketplace answered %s", r.Status()); }

}  // namespace

std::string ListQuery(std::string_view type, std::string_view sort, std::string_view words) {
  http::Values v{{"sort", {std::string(sort)}}};
  if (!type.empty()) v.push_back({"type", {std::string(type)}});
  if (!words.empty()) v.push_back({"q", {std::string(words)}});
  return http::Encode(std::move(v));
}

Result<std::vector<Summary>> List(std::stop_token stop, std::chrono::milliseconds limit,
                                  std::string_view type, std::string_view sort, std::string_view words) {
  http::Request req;
  req.url = site::Server() + "/api/market/items?" + ListQuery(type, sort, words);
  req.timeout = std::min(limit, kClientTimeout);
  req.maxBody = kMaxListing;
  const http::Response r = TRY(http::Do(req, stop));
  if (r.status != 200) return Fail(answered(r));
  if (r.cut) return Fail(Errorf("the marketplace's listing is over %d bytes", kMaxListing));
  Listing out;
  TRY_VOID(json::Read(r.body, out));
  return std::move(out.Items);
}

Result<Fetched> Fetch(std::stop_token stop, std::chrono::milliseconds limit, std::string_view id) {
  // A key that can't be read trusts nothing; the error says which setting is wrong, and counts as
  // unsigned so that no built-in item quietly takes the download's place.
  auto key = MarketKey();
  if (!key) return Fail(Error::Wrap(key.error().Message(), ErrUnsigned()));
  http::Request req;
  req.url = site::Server() + "/m/" + http::PathEscape(id) + ".glintry";
  req.timeout = std::min(limit, kClientTimeout);
  req.maxBody = kMaxItemRead;
  const http::Response r = TRY(http::Do(req, stop));
  if (r.status == 404) return Fetched{};
  if (r.status != 200) return Fail(answered(r));
  // Checked before anything of the content is looked at, over exactly the bytes read.
  TRY_VOID(Verify(r.body, http::FindHeader(r.headers, kSignatureHeader).value_or(""), *key));
  auto [it, err] = ParseFetched(id, r.body);
  if (err) return Fail(std::move(*err));
  return Fetched{std::move(it), true};
}

void Count(std::string_view id) {
  http::Request req;
  req.method = "POST";
  req.url = site::Server() + "/api/market/install";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::Write(CountBody{std::string(id)});
  req.timeout = kCountTimeout;
  req.maxBody = 0;
  (void)http::Do(req);
}

}  // namespace glintry::market
