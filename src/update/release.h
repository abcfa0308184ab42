// Releases as the product web site's release feed describes them, whether one is newer than this
// build, and one look at the feed.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/json.h"

namespace glintry::update {

// The feed's path on the site's base address; GLINTRY_MARKET never moves it.
inline constexpr std::string_view kFeedPath = "/pro/latest.json";
// The whole exchange with the feed.
inline constexpr auto kFeedTimeout = std::chrono::seconds(15);
// Bytes of the feed read; a longer feed is a failed look.
inline constexpr size_t kFeedMax = 65536;

struct Release {
  std::string Version{};  // "1.2.3", "v1.2.3", "2.0.0-rc.1"
  std::string Date{};     // the release day, "2026-12-17"
  std::string URL{};      // the release's page

  friend bool operator==(const Release&, const Release&) = default;
};
constexpr auto JsonFields(std::type_identity<Release>) {
  return std::tuple{json::F("version", &Release::Version), json::F("date", &Release::Date),
                    json::F("url", &Release::URL)};
}

// The feed's address on a site whose base address is `base`.
std::string FeedURL(std::string_view base);

// One look at the feed at `url`. Fails when no answer came (unchanged), with "checking for
// updates: %s" and the status for any status but 200, and with "checking for updates: ..." for a
// body that is not one release.
Result<Release> Latest(std::string_view url, std::stop_token stop);

// Whether `r` is newer than a build of `version` made on `built` (year-month-day); never for a
// build without a date. Versions decide when both read, else the dates.
bool Newer(const Release& r, std::string_view version, std::string_view built);

// The order of two versions (<0, 0, >0), or none when either does not read.
std::optional<int> Compare(std::string_view a, std::string_view b);

}  // namespace glintry::update
