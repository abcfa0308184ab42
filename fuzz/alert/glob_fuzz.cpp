// Fuzz target for the branch pattern matcher. The input is a pattern, a newline and a name. The
// matcher must never crash, must refuse a malformed pattern whatever the name, must agree with a
// plain recursive matcher on short inputs, and must match any name against its escaped self.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "alert/glob.h"
#include "base/unicode.h"

namespace {

using glintry::alert::Glob;

size_t charLen(std::string_view s, size_t i) {
  size_t n = 0;
  glintry::text::DecodeRune(s, i, n);
  return n;
}

// A straightforward matcher over the pattern text, memoised; only asked about well-formed patterns.
class Reference {
 public:
  Reference(std::string_view p, std::string_view n) : p_(p), n_(n) {}
  bool Match(size_t pi, size_t ni) {
    auto key = std::make_pair(pi, ni);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    bool r = match(pi, ni);
    memo_[key] = r;
    return r;
  }

 private:
  bool match(size_t pi, size_t ni) {
    if (pi == p_.size()) return ni == n_.size();
    char c = p_[pi];
    if (c == '*') {
      if (Match(pi + 1, ni)) return true;
      return ni < n_.size() && n_[ni] != '/' && Match(pi, ni + charLen(n_, ni));
    }
    if (ni == n_.size()) return false;
    size_t nl = charLen(n_, ni);
    if (c == '?') return n_[ni] != '/' && Match(pi + 1, ni + nl);
    if (c == '[') {
      size_t q = pi + 1;
      bool neg = q < p_.size() && p_[q] == '^';
      if (neg) ++q;
      size_t dummy = 0;
      char32_t r = glintry::text::DecodeRune(n_, ni, dummy);
      bool in = false;
      bool first = true;
      while (!(p_[q] == ']' && !first)) {
        first = false;
        char32_t lo = item(q), hi = lo;
        if (p_[q] == '-') {
          ++q;
          hi = item(q);
        }
        if (lo <= r && r <= hi) in = true;
      }
      return in != neg && Match(q + 1, ni + nl);
    }
    if (c == '\\') ++pi;
    size_t pl = charLen(p_, pi);
    return p_.substr(pi, pl) == n_.substr(ni, nl) && Match(pi + pl, ni + nl);
  }
  char32_t item(size_t& q) {
    if (p_[q] == '\\') ++q;
    size_t n = 0;
    char32_t r = glintry::text::DecodeRune(p_, q, n);
    q += n;
    return r;
  }

  std::string_view p_, n_;
  std::map<std::pair<size_t, size_t>, bool> memo_;
};

constexpr size_t kReferenceMax = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\n');
  std::string_view pattern = in.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  auto got = Glob(pattern, name);
  auto empty = Glob(pattern, "");
  if (got.has_value() != empty.has_value()) std::abort();
  if (!got) {
    if (!got.error().Is(glintry::alert::ErrBadPattern())) std::abort();
  } else if (pattern.size() <= kReferenceMax && name.size() <= kReferenceMax) {
    if (*got != Reference(pattern, name).Match(0, 0)) std::abort();
  }

  // Every character of the name escaped: a pattern that matches exactly the name.
  std::string escaped;
  for (size_t i = 0; i < name.size();) {
    size_t n = charLen(name, i);
    escaped += '\\';
    escaped.append(name.substr(i, n));
    i += n;
  }
  auto self = Glob(escaped, name);
  if (!self || !*self) std::abort();
  // A star alone matches exactly the names without a separator.
  if (*Glob("*", name) != (name.find('/') == std::string_view::npos)) std::abort();
  return 0;
}
