// JSON reading and writing in the system's file form.
#include "base/json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/format.h"
#include "base/unicode.h"

namespace glintry::json {

// Scans in the order written, so with a duplicate key the first member wins; the parser keeps
// duplicates. The pointer leads into this value's own members and must not outlive them.
const Value* Value::Find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

namespace {

// A strict reader of RFC 8259 text. Texts are made valid UTF-8 as they are read; numbers keep the
// text they were written as and are converted only by the field that reads them.
class Parser {
 public:
  // Nothing is copied from s: the parser and the views it puts in memberTexts point into the
  // caller's text, which has to outlive them.
  explicit Parser(std::string_view s, Unreadable unreadable = Unreadable::kReplace,
                  std::vector<std::string_view>* memberTexts = nullptr)
      : s_(s), refuse_(unreadable == Unreadable::kRefuse), memberTexts_(memberTexts) {}

  Result<Value> Run() {
    Value root;
    TRY(value(root, 0));
    skipSpace();
    // Space after the value is fine, anything else is refused: "1 2" fails on the '2'.
    if (i_ < s_.size()) return Fail(unexpected("after top-level value"));
    return root;
  }

  Result<Value> Prefix(size_t& end) {
    Value root;
    TRY(value(root, 0));
    // Stops right after the value's last character and leaves the rest unchecked: for {"a":1}
    // followed by more text, end is 7. On failure end is not touched.
    end = i_;
    return root;
  }

  // A top-level array read one element at a time; false, with nothing handed on, for a valid
  // document that is not an array.
  Result<bool> Items(const std::function<Status(const Value&)>& each) {
    skipSpace();
    if (atEnd() || peek() != '[') {
      // The first character has not been consumed yet, so Run reads the whole document from here.
      // A malformed or empty text therefore gives an error rather than false.
      TRY_VOID(Run());
      return false;
    }
    ++i_;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++i_;
    } else {
      for (;;) {
        {
          Value item;
          // Depth 1 accounts for the outer array, so elements may nest exactly as deep here as
          // they may under Run.
          TRY_VOID(value(item, 1));
          // An element is handed on before the text behind it is checked, so a syntax error
          // further on comes after earlier elements were already processed. The item is destroyed
          // after this round, so the callback must not keep references to it.
          TRY_VOID(each(item));
        }
        skipSpace();
        if (atEnd()) return Fail(unexpected(""));
        if (peek() == ']') {
          ++i_;
          break;
        }
        if (peek() != ',') return Fail(unexpected("after array element"));
        ++i_;
      }
    }
    skipSpace();
    if (i_ < s_.size()) return Fail(unexpected("after top-level value"));
    return true;
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // "invalid character 'x' <context>", or the end of input when nothing is left.
  Error unexpected(std::string_view context) const {
    // Callers leave i_ on the offending character, since that is the one the message names. The
    // end check comes first because there is nothing to decode there.
    if (atEnd()) return Error("json: unexpected end of JSON input");
    size_t size = 0;
    return Errorf("json: invalid character %s %s", QuoteRune(text::DecodeRune(s_, i_, size)), context);
  }

  // Picks the reader from the first character. Depth is the number of containers around the value;
  // object and array receive it raised by one and check it before they read on.
  Status value(Value& out, int depth) {
    skipSpace();
    if (atEnd()) return Fail(unexpected(""));
    switch (peek()) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"':
        out.type = Value::Type::kString;
        return string(out.text);
      case 't':
        out.type = Value::Type::kBool;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.type = Value::Type::kBool;
        return literal("false");
      // Sets nothing in out, just as "false" leaves the boolean alone, so out must be a freshly
      // built Value.
      case 'n':
        return literal("null");
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          out.type = Value::Type::kNumber;
          return number(out.text);
        }
        return Fail(unexpected("looking for beginning of value"));
    }
  }

  // Does not look past the word: in "truex" the 'x' is left for the caller, which refuses it when
  // it expects a comma, a closing bracket or the end.
  Status literal(std::string_view word) {
    for (char c : word) {
      if (atEnd() || peek() != c) {
        return Fail(
            unexpected(Sprintf("in literal %s (expecting %s)", word, QuoteRune(static_cast<char32_t>(c)))));
      }
      ++i_;
    }
    return {};
  }

  Status nest(int depth) const {
    // Objects and arrays recurse through value, so this limit also bounds the use of the stack. A
    // depth equal to kMaxDepth is still accepted.
    if (depth > kMaxDepth) return Fail(Errorf("json: nested more than %d levels deep", kMaxDepth));
    return {};
  }

  Status object(Value& out, int depth) {
    TRY(nest(depth));
    out.type = Value::Type::kObject;
    ++i_;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++i_;
      return {};
    }
    for (;;) {
      skipSpace();
      // A comma leads back here, so a key must follow it and {"a":1,} fails on the '}'. The empty
      // object was dealt with before the loop.
      if (atEnd() || peek() != '"') return Fail(unexpected("looking for beginning of object key string"));
      // The reference stays good while the value is read, because nested reads add to m.value and
      // not to this list.
      Member& m = out.members.emplace_back();
      TRY(string(m.key));
      skipSpace();
      if (atEnd() || peek() != ':') return Fail(unexpected("after object key"));
      ++i_;
      skipSpace();
      const size_t start = i_;
      TRY(value(m.value, depth));
      // Depth 1 is the top-level object alone. Space was skipped before start and value stops at
      // its last character, so {"a": [1, 2] } records "[1, 2]". One text is added per member, in
      // the members' order.
      if (depth == 1 && memberTexts_ != nullptr) memberTexts_->push_back(s_.substr(start, i_ - start));
      skipSpace();
      if (atEnd()) return Fail(unexpected(""));
      if (peek() == '}') {
        ++i_;
        return {};
      }
      if (peek() != ',') return Fail(unexpected("after object key:value pair"));
      ++i_;
    }
  }

  Status array(Value& out, int depth) {
    TRY(nest(depth));
    out.type = Value::Type::kArray;
    ++i_;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++i_;
      return {};
    }
    for (;;) {
      // After a comma value must find something to read, so "[1,]" is refused at the ']'.
      TRY(value(out.items.emplace_back(), depth));
      skipSpace();
      if (atEnd()) return Fail(unexpected(""));
      if (peek() == ']') {
        ++i_;
        return {};
      }
      if (peek() != ',') return Fail(unexpected("after array element"));
      ++i_;
    }
  }

  bool digit() const { return !atEnd() && peek() >= '0' && peek() <= '9'; }

  // Checks the grammar and copies the text unconverted, so large integers and long fractions lose
  // no digits here.
  Status number(std::string& out) {
    const size_t start = i_;
    if (peek() == '-') ++i_;
    if (!digit()) return Fail(unexpected("in numeric literal"));
    // A leading zero ends the whole part: "01" reads as "0", and the '1' is left for the caller to
    // refuse.
    if (peek() == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (!atEnd() && peek() == '.') {
      ++i_;
      if (!digit()) return Fail(unexpected("after decimal point in numeric literal"));
      while (digit()) ++i_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digit()) return Fail(unexpected("in exponent of numeric literal"));
      while (digit()) ++i_;
    }
    out.assign(s_.substr(start, i_ - start));
    return {};
  }

  // Four hex digits after "\u" at s_[at]; -1 when they are not there.
  int32_t hex4(size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int32_t v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      char c = s_[k];
      // Setting bit 0x20 turns 'A'..'F' into 'a'..'f', so one range test serves both cases. The
      // digits "00e9" give 14 * 16 + 9 = 233.
      int d = c >= '0' && c <= '9'                     ? c - '0'
              : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                       : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // Starts on the opening quote and appends decoded text to out until the closing quote. On
  // failure out holds whatever was read so far.
  Status string(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (atEnd()) return Fail(unexpected(""));
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) return Fail(unexpected("in string literal"));
      if (c >= 0x80) {
        size_t size = 0;
        char32_t r = text::DecodeRune(s_, i_, size);
        // Size 1 marks a byte that does not decode. A U+FFFD really present in the text takes
        // three bytes in UTF-8 and is copied below like other characters.
        if (r == 0xFFFD && size == 1) {
          if (refuse_) return Fail(Error("json: invalid UTF-8 in string"));
          text::AppendRune(out, 0xFFFD);
        } else {
          out.append(s_.substr(i_, size));
        }
        i_ += size;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      ++i_;
      if (atEnd()) return Fail(unexpected(""));
      char e = peek();
      // Steps past the escape letter first, so that the 'u' case finds its digits at i_. The
      // default case steps back to let the error name the letter.
      ++i_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int32_t r = hex4(i_);
          if (r < 0) {
            while (!atEnd() && std::isxdigit(static_cast<unsigned char>(peek()))) ++i_;
            return Fail(unexpected("in \\u hexadecimal character escape"));
          }
          i_ += 4;
          if (r >= 0xD800 && r < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            // A pair only when a low half follows; else the high half alone becomes U+FFFD and the
            // next escape is read on its own.
            int32_t low = hex4(i_ + 2);
            // A result of -1 from hex4 fails this test too; the malformed escape is then reported
            // when the loop reaches it.
            if (low >= 0xDC00 && low < 0xE000) {
              i_ += 6;
              // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            }
          }
          // A joined pair is at least 0x10000 by now, so what falls in this range is an unpaired
          // half. Since i_ stands just behind its four digits, the six bytes before it are the
          // whole escape.
          if (refuse_ && r >= 0xD800 && r < 0xE000) {
            return Fail(Errorf("json: unpaired surrogate %s in string", s_.substr(i_ - 6, 6)));
          }
          text::AppendRune(out, static_cast<char32_t>(r));  // a lone surrogate becomes U+FFFD
          break;
        }
        default:
          --i_;
          return Fail(unexpected("in string escape code"));
      }
    }
  }

  std::string_view s_;
  bool refuse_ = false;  // fails on what could be read only as U+FFFD
  size_t i_ = 0;
  std::vector<std::string_view>* memberTexts_;  // the top-level object's member values as written, when asked
};

std::string describe(const Value& v) {
  switch (v.type) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kBool:
      return v.boolean ? "true" : "false";
    case Value::Type::kNumber:
      return "number " + v.text;
    case Value::Type::kString:
      return "text";
    case Value::Type::kArray:
      return "a list";
    case Value::Type::kObject:
      return "an object";
  }
  return "?";
}

std::string where(const Path& at) {
  std::string path = at.String();
  // The root has an empty path and gets no prefix; elsewhere the result reads like "items[2]: ".
  return path.empty() ? std::string() : path + ": ";
}

// Whether a JSON number is smaller than 1 in magnitude, from its digits and exponent alone.
bool belowOne(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = digits.starts_with('-');
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      // The cap keeps a very long exponent from overflowing: 2^40 times ten plus nine still fits
      // in 64 bits.
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  int64_t whole = static_cast<int64_t>(point == std::string_view::npos ? mantissa.size() : point);
  // The value is 0.ddd × 10^(whole - leadingZeros + exponent) with a first digit d that is not 0.
  int64_t zeros = 0;
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') break;
    ++zeros;
  }
  // For "0.05e1" whole is 1, zeros 2 and exponent 1, which sums to 0: the value is 0.5, below one.
  // For "1e0" the sum is 1, so it is not.
  return whole - zeros + exponent <= 0;
}

// Judges the spelling, not the value: "1.0" and "1e3" do not count as whole.
bool isWhole(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

constexpr char kHex[] = "0123456789abcdef";

void appendEscaped(std::string& out, std::string_view s, bool escapeHTML = true) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          if (!escapeHTML) {
            out += static_cast<char>(c);
            break;
          }
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t size = 0;
    char32_t r = text::DecodeRune(s, i, size);
    if (r == 0xFFFD && size == 1) {
      out += "\\ufffd";  // invalid UTF-8 is replaced, never passed on
    } else if (r == 0x2028 || r == 0x2029) {
      // Legal in JSON, but older JavaScript treats these two as line ends inside string literals,
      // so they are escaped whatever escapeHTML says.
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  out += '"';
}

}  // namespace

Result<Value> Parse(std::string_view text, Unreadable unreadable) { return Parser(text, unreadable).Run(); }

Result<Value> ParsePrefix(std::string_view text, size_t& end, Unreadable unreadable) {
  return Parser(text, unreadable).Prefix(end);
}

// On success with a top-level object, memberTexts[k] is the written form of members[k]. The views
// point into text and are valid only as long as it is.
Result<Value> Parse(std::string_view text, std::vector<std::string_view>& memberTexts) {
  memberTexts.clear();
  auto v = Parser(text, Unreadable::kReplace, &memberTexts).Run();
  // A parse that fails midway has already recorded some members; clearing them means the caller
  // never sees a partial list.
  if (!v || v->type != Value::Type::kObject) memberTexts.clear();
  return v;
}

Result<bool> ParseItems(std::string_view text, const std::function<Status(const Value&)>& each) {
  return Parser(text).Items(each);
}

std::string Path::String() const {
  std::vector<const Path*> chain;
  // Paths link from the innermost step to the root, so they are gathered first and then printed in
  // reverse. Key "a", index 2 and key "b" give "a[2].b". The parents must still be alive here.
  for (const Path* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path* p = *it;
    if (p->index >= 0) {
      out += '[';
      out += std::to_string(p->index);
      out += ']';
    } else if (!p->key.empty()) {
      if (!out.empty()) out += '.';
      out += p->key;
    }
  }
  return out;
}

namespace detail {

Error kindError(const Path& at, std::string_view want, const Value& got) {
  return Errorf("json: %swant %s, got %s", where(at), want, describe(got));
}

Error rangeError(const Path& at, const Value& got) {
  return Errorf("json: %s%s is out of range", where(at), got.text);
}

Result<int64_t> parseInt(const Path& at, const Value& v) {
  // A fraction or exponent is reported as the wrong kind, while 9223372036854775808, whole but one
  // too large, goes on to the range error below.
  if (!isWhole(v.text)) return Fail(kindError(at, "a whole number", v));
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return n;
}

Result<uint64_t> parseUint(const Path& at, const Value& v) {
  if (!isWhole(v.text)) return Fail(kindError(at, "a whole number", v));
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  // For an unsigned type from_chars takes no minus sign, so "-1" ends up here as out of range.
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return n;
}

Result<double> parseFloat(const Path& at, const Value& v) {
  double d = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  // from_chars reports overflow and underflow with the same code and leaves d alone, so the text
  // has to tell them apart: 1e-400 reads as zero, 1e400 is an error.
  if (ec == std::errc::result_out_of_range && end == v.text.data() + v.text.size() && belowOne(v.text)) {
    return v.text.starts_with('-') ? -0.0 : 0.0;  // too small for a double: it reads as zero
  }
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return d;
}

// "+5" gives 5, the plus being removed because from_chars does not accept one. An empty key, a
// lone "+", trailing characters and a number beyond int64 share one error.
Result<int64_t> parseIntKey(const Path& at, std::string_view key) {
  // One optional sign, then decimal digits only: from_chars would read the "-5" of "+-5".
  std::string_view digits = key;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || (key.starts_with('+') && digits.starts_with('-')) || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return Fail(Errorf("json: %skey %q is not a whole number", where(at), key));
  }
  return n;
}

// An exact match anywhere beats a match that ignores case: with the names "ID" and "id", the key
// "id" gives 1, not 0. If several names match only by folding, the first wins; -1 means none did.
int matchField(std::string_view key, const std::string_view* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (text::EqualFold(names[i], key)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail

std::string Quote(std::string_view s, bool escapeHTML) {
  std::string out;
  appendEscaped(out, s, escapeHTML);
  return out;
}

std::string FormatFloat(double v) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  double a = std::fabs(v);
  // Without a precision to_chars writes the fewest digits that read back as the same double. That
  // is at most 17 digits plus sign, point and exponent, so the buffer cannot run out.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, end);  // the shortest digits, "-d.ddde+XX"
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // "1e-07" is written "1e-7".
    size_t n = sci.size();
    // The exponent has at least two digits, so only a padded one matches: "1e-100" has '-' at n -
    // 4 and stays as it is. Positive exponents start at 21 here and carry no padding.
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    return sci;
  }
  // Plain form from the shortest digits, padded with zeros rather than the binary value's digits.
  size_t e = sci.find('e');
  int exponent = 0;
  // from_chars reads a minus but not a plus, so the plus is skipped: "1.5e+03" gives 3 and
  // "1.5e-03" gives -3.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : std::string_view(sci).substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string out = std::signbit(v) ? "-" : "";
  // The sign of a negative zero is kept, giving "-0".
  if (a == 0) return out + "0";
  if (exponent < 0) {
    out += "0.";
    // 1.5e-03 has the digits "15" and exponent -3, so two zeros go in front: "0.0015".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // The number of digits before the point. 1.2e+04 needs 5 and has 2, so three zeros follow:
  // "12000". 1.2345e+02 needs 3, which gives "123.45".
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
  return out;
}

// counts_ holds one element count for each open container. In an object the key does the counting
// and writes the comma, and the value after it just clears afterKey_. So with {"a":1,"b":2} the
// count goes to 1 at "a" and to 2 at "b", where the comma is written. A top-level value gets no
// separator.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (indent_) {
    out_ += '\n';
    out_.append(2 * counts_.size(), ' ');
  }
}

void Writer::open(char c) {
  // Must come before the push, because the new container counts as an element of the one around
  // it.
  beforeValue();
  out_ += c;
  counts_.push_back(0);
}

void Writer::close(char c) {
  int count = counts_.back();
  // Popped before indenting, so the bracket lines up with the line that opened the container. An
  // empty container stays on one line as {} or []. Each End call needs a matching Begin, since
  // counts_ must not be empty here.
  counts_.pop_back();
  if (indent_ && count > 0) {
    out_ += '\n';
    out_.append(2 * counts_.size(), ' ');
  }
  out_ += c;
}

void Writer::BeginObject() { open('{'); }
void Writer::EndObject() { close('}'); }
void Writer::BeginArray() { open('['); }
void Writer::EndArray() { close(']'); }

// Exactly one value, or one whole container, has to follow before the next Key or EndObject.
void Writer::Key(std::string_view key) {
  beforeValue();
  appendEscaped(out_, key);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

void Writer::String(std::string_view s) {
  beforeValue();
  appendEscaped(out_, s);
}

void Writer::Int(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::Uint(uint64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::Float(double v) {
  beforeValue();
  // NaN and the infinities come out as null, which keeps the output valid.
  out_ += FormatFloat(v);
}

void Writer::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void Writer::Null() {
  beforeValue();
  out_ += "null";
}

void Writer::WriteValue(const Value& v) {
  switch (v.type) {
    case Value::Type::kNull:
      Null();
      break;
    case Value::Type::kBool:
      Bool(v.boolean);
      break;
    case Value::Type::kNumber:
      beforeValue();
      // The number goes out as it was written, so 1.0 stays 1.0 and no digits are lost.
      out_ += v.text;
      break;
    case Value::Type::kString:
      String(v.text);
      break;
    case Value::Type::kArray:
      BeginArray();
      for (const auto& e : v.items) WriteValue(e);
      EndArray();
      break;
    case Value::Type::kObject:
      BeginObject();
      for (const auto& [k, e] : v.members) {
        Key(k);
        WriteValue(e);
      }
      EndObject();
      break;
  }
}

void Writer::RawJSON(std::string_view text) {
  // Parsing and writing again, rather than copying, gives the text this writer's spacing and
  // escapes. Text that does not parse becomes null, so the document around it stays well formed.
  auto parsed = Parse(text);
  if (!parsed) {
    Null();
    return;
  }
  WriteValue(*parsed);
}

}  // namespace glintry::json
