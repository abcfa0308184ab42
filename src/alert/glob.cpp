// The wildcard matcher: the pattern is read once into tokens, then run as a small automaton over the
// name, so that no pattern can make it backtrack without end.
#include "alert/glob.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace glintry::alert {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Token {
  enum class Kind { kLiteral, kAny, kClass, kStar };
  Kind kind = Kind::kLiteral;
  std::string_view bytes;  // kLiteral: the bytes of one character
  bool negated = false;    // kClass
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// One character of a name or a pattern: its code point and its bytes.
struct Char {
  char32_t rune;
  std::string_view bytes;
};

Char charAt(std::string_view s, size_t i) {
  size_t n = 0;
  char32_t r = text::DecodeRune(s, i, n);
  return {r, s.substr(i, n)};
}

Token simple(Token::Kind kind, std::string_view bytes = {}) {
  Token t;
  t.kind = kind;
  t.bytes = bytes;
  return t;
}

bool invalid(const Char& c) { return c.rune == kReplacement && c.bytes.size() == 1; }

// Reads one class item's character at s[i] (an escaped one when it starts with a backslash).
Result<char32_t> classChar(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] == '-' || s[i] == ']') return Fail(ErrBadPattern());
  if (s[i] == '\\') {
    ++i;
    if (i >= s.size()) return Fail(ErrBadPattern());
  }
  Char c = charAt(s, i);
  if (invalid(c)) return Fail(ErrBadPattern());
  i += c.bytes.size();
  // A class must be closed by "]", so the pattern cannot end right after an item's character.
  if (i >= s.size()) return Fail(ErrBadPattern());
  return c.rune;
}

// Reads the class that starts after the "[" at s[i-1]; leaves i after its "]".
Result<Token> readClass(std::string_view s, size_t& i) {
  Token t;
  t.kind = Token::Kind::kClass;
  if (i < s.size() && s[i] == '^') {
    t.negated = true;
    ++i;
  }
  for (;;) {
    if (i < s.size() && s[i] == ']' && !t.ranges.empty()) {
      ++i;
      return t;
    }
    char32_t lo = TRY(classChar(s, i));
    char32_t hi = lo;
    if (s[i] == '-') {
      ++i;
      hi = TRY(classChar(s, i));
    }
    t.ranges.emplace_back(lo, hi);
  }
}

Result<std::vector<Token>> tokens(std::string_view p) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < p.size()) {
    switch (p[i]) {
      case '*':
        ++i;
        // A run of stars matches what one star matches.
        if (out.empty() || out.back().kind != Token::Kind::kStar) out.push_back(simple(Token::Kind::kStar));
        break;
      case '?':
        ++i;
        out.push_back(simple(Token::Kind::kAny));
        break;
      case '[':
        ++i;
        out.push_back(TRY(readClass(p, i)));
        break;
      case '\\':
        ++i;
        if (i >= p.size()) return Fail(ErrBadPattern());
        [[fallthrough]];
      default: {
        Char c = charAt(p, i);
        i += c.bytes.size();
        out.push_back(simple(Token::Kind::kLiteral, c.bytes));
      }
    }
  }
  return out;
}

bool inClass(const Token& t, char32_t r) {
  bool match = false;
  for (const auto& [lo, hi] : t.ranges) {
    if (lo <= r && r <= hi) {
      match = true;
      break;
    }
  }
  return match != t.negated;
}

// Adds state i and, across stars that match nothing, the states after it.
void enter(const std::vector<Token>& toks, std::vector<uint8_t>& set, size_t i) {
  for (;;) {
    set[i] = 1;
    if (i == toks.size() || toks[i].kind != Token::Kind::kStar) return;
    ++i;
  }
}

}  // namespace

const Error& ErrBadPattern() {
  static const Error err = Error::Sentinel("syntax error in pattern");
  return err;
}

Result<bool> Glob(std::string_view pattern, std::string_view name) {
  const std::vector<Token> toks = TRY(tokens(pattern));
  // States are token positions; state toks.size() is the whole pattern matched.
  std::vector<uint8_t> now(toks.size() + 1, 0), next(toks.size() + 1, 0);
  enter(toks, now, 0);
  for (size_t j = 0; j < name.size();) {
    Char c = charAt(name, j);
    j += c.bytes.size();
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < toks.size(); ++i) {
      if (!now[i]) continue;
      const Token& t = toks[i];
      bool step = false;
      switch (t.kind) {
        case Token::Kind::kLiteral:
          step = t.bytes == c.bytes;
          break;
        case Token::Kind::kAny:
          step = c.rune != '/';
          break;
        case Token::Kind::kClass:
          step = inClass(t, c.rune);
          break;
        case Token::Kind::kStar:
          if (c.rune != '/') {
            enter(toks, next, i);
            any = true;
          }
          break;
      }
      if (step) {
        enter(toks, next, i + 1);
        any = true;
      }
    }
    if (!any) return false;
    now.swap(next);
  }
  return now[toks.size()] != 0;
}

}  // namespace glintry::alert
