// Version order, and the look at the release feed.
#include "update/release.h"

#include <array>
#include <charconv>
#include <optional>

#include "base/format.h"
#include "http/http.h"

namespace glintry::update {
namespace {

struct Parsed {
  // Parts the text leaves out can't pass as 0, since parse refuses fewer than three numbers.
  std::array<uint64_t, 3> numbers{};
  // Points into the text given to parse, so that text must outlive it.
  std::string_view pre;
};

// "v1.2.3-beta.2": three dot-separated decimal numbers after an optional lower-case v, and the
// pre-release text after the first dash.
std::optional<Parsed> parse(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  Parsed p;
  // The pre-release goes first so that its dots aren't counted: "1.2.3-beta.2" leaves "1.2.3" to
  // split.
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    p.pre = v.substr(dash + 1);
    v = v.substr(0, dash);
  }
  for (size_t i = 0; i < p.numbers.size(); ++i) {
    size_t dot = v.find('.');
    bool last = i + 1 == p.numbers.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = v.substr(0, dot);
    if (part.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), p.numbers[i]);
    // from_chars stops at the first non-digit, so the end check refuses "3x"; ec catches a number
    // too big for 64 bits.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (!last) v.remove_prefix(dot + 1);
  }
  return p;
}

}  // namespace

std::string FeedURL(std::string_view base) { return std::string(base) + std::string(kFeedPath); }

std::optional<int> Compare(std::string_view a, std::string_view b) {
  auto pa = parse(a);
  auto pb = parse(b);
  if (!pa || !pb) return std::nullopt;
  for (size_t i = 0; i < pa->numbers.size(); ++i) {
    // Compared as numbers, so 1.10.0 comes after 1.9.0.
    if (pa->numbers[i] != pb->numbers[i]) return pa->numbers[i] < pb->numbers[i] ? -1 : 1;
  }
  if (pa->pre == pb->pre) return 0;
  // With equal numbers the plain release is the later one: 1.2.3 follows 1.2.3-rc.1.
  if (pa->pre.empty()) return 1;
  if (pb->pre.empty()) return -1;
  return pa->pre < pb->pre ? -1 : 1;
}

bool Newer(const Release& r, std::string_view version, std::string_view built) {
  if (built.empty()) return false;
  // Equal versions give an order of 0, which still counts as an answer: the result is false and
  // the dates aren't asked.
  if (auto order = Compare(r.Version, version)) return *order > 0;
  // Year-month-day text sorts in time order; a release of the build's own day is not newer.
  return r.Date > built;
}

Result<Release> Latest(std::string_view url, std::stop_token stop) {
  http::Request req{.url = std::string(url), .timeout = kFeedTimeout, .maxBody = kFeedMax};
  auto res = TRY(http::Do(req, stop));
  if (res.status != 200) return Fail(Errorf("checking for updates: %s", res.Status()));
  Release r;
  // A feed cut at the limit ends inside its value, whatever its first bytes read as.
  if (res.cut) return Fail(Errorf("checking for updates: %w", ErrUnexpectedEOF()));
  if (auto st = json::Read(res.body, r); !st) return Fail(Errorf("checking for updates: %w", st.error()));
  if (r.Version.empty() || r.Date.size() != 10)
    return Fail(Error("checking for updates: no release described"));
  return r;
}

}  // namespace glintry::update
