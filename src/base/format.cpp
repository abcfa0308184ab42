// The message formatter: the printf-style verbs, flags, widths and error markers of our messages.
#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "base/unicode.h"

namespace glintry {
namespace {

// Turns a format and a list of typed values into text. Printf copies literal runs, reads the
// flags, width and precision of a verb into f_, and hands the next argument to printArg, which
// picks a formatter by the value's kind. The formatters append to the shared buf_, through pad
// where a finished piece needs its width. A wrong verb, a missing argument or a surplus one leaves
// a marker in the text and formatting goes on. Vsprintf and Verrorf each run a fresh Printer, so
// no state passes between calls. Durations and numbers are largely built backwards and then
// reversed.
constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;
constexpr char32_t kRuneSelf = 0x80;
// Widths and precisions above this are taken as a broken format, not as a wish for megabytes.
constexpr int kMaxNumber = 1'000'000;
// The digits of a base; the 17th character is the letter after "0" in a prefix such as 0x.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";
constexpr std::string_view kLowerHex = "0123456789abcdef";

constexpr std::string_view kNilAngle = "<nil>";
constexpr std::string_view kPercentBang = "%!";
constexpr std::string_view kMissing = "(MISSING)";
constexpr std::string_view kNoVerb = "%!(NOVERB)";
constexpr std::string_view kExtra = "%!(EXTRA ";

// The gap from 0xD800 to 0xDFFF holds the UTF-16 surrogates, which are not characters by
// themselves.
bool validRune(char32_t r) { return r < 0xD800 || (r > 0xDFFF && r <= kMaxRune); }

struct Decoded {
  char32_t rune;
  size_t width;
};

// Decodes the first rune of a non-empty `s`; broken UTF-8 decodes as U+FFFD of width 1.
Decoded decodeRune(std::string_view s) {
  size_t width = 0;
  char32_t r = text::DecodeRune(s, 0, width);
  return {r, width};
}

void appendRune(std::string& out, char32_t r) { text::AppendRune(out, r); }

int runeCount(std::string_view s) { return static_cast<int>(text::RuneCount(s)); }

bool isPrint(char32_t r) { return validRune(r) && text::IsPrint(r); }

// Writes exactly `digits` hex digits, highest first, so small values keep their leading zeros: 0x7
// with 2 digits gives "07".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

void appendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  // This test comes first because the quote and the backslash are printable and would otherwise go
  // out bare, ending the quoted text early or starting a false escape.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    appendRune(out, r);
    return;
  }
  if (ascii_only ? (r < kRuneSelf && isPrint(r)) : isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
    return;
  }
  if (!validRune(r)) r = kRuneError;
  if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

std::string quoteWith(std::string_view s, char quote, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  while (!s.empty()) {
    const Decoded d = decodeRune(s);
    // A genuine U+FFFD in the input is three bytes wide, so width 1 marks a broken byte. It is
    // written by its value, as in "\xff", and the original bytes can still be read from the quoted
    // text.
    if (d.width == 1 && d.rune == kRuneError) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else {
      appendEscapedRune(out, d.rune, quote, ascii_only);
    }
    s.remove_prefix(d.width);
  }
  out += quote;
  return out;
}

std::string quoteRuneWith(char32_t r, bool ascii_only) {
  if (!validRune(r)) r = kRuneError;
  std::string out = "'";
  appendEscapedRune(out, r, '\'', ascii_only);
  out += '\'';
  return out;
}

// Whether `s` can stand between backquotes unchanged.
bool canBackquote(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decodeRune(s);
    s.remove_prefix(d.width);
    if (d.width > 1) {
      if (d.rune == 0xFEFF) return false;  // an invisible byte-order mark would be lost on a reader
      continue;
    }
    // Only width 1 gets here, so this is a broken byte and not a real U+FFFD, which passed above.
    if (d.rune == kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

// A decimal 0.d[0]d[1]... times 10^dp, with no trailing zeros; zero has no digits and dp 0.
struct Digits {
  std::string d;
  int dp = 0;
  int nd() const { return static_cast<int>(d.size()); }
};

// Reads the digits of a non-negative value written by to_chars in scientific form.
Digits parseScientific(std::string_view text) {
  Digits digs;
  const size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') digs.d += c;
  }
  int exp = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars takes a minus sign but no plus, and to_chars writes "e+02" for positive exponents.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  while (!digs.d.empty() && digs.d.back() == '0') digs.d.pop_back();
  // The text has one digit before its point and Digits has none, hence the 1: "1.25e+02" becomes
  // the digits 125 with dp 3, that is 0.125 times 1000.
  digs.dp = digs.d.empty() ? 0 : exp + 1;
  return digs;
}

// The shortest digits that read back as `v` (v >= 0, finite).
Digits shortestDigits(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return parseScientific(std::string_view(buf, res.ptr));
}

// `v` (>= 0, finite) correctly rounded to `n` (>= 1) significant digits, ties to even.
Digits roundedDigits(double v, int n) {
  // The extra 16 bytes leave room for the point and an exponent such as "e-308".
  std::string buf(static_cast<size_t>(n) + 16, '\0');
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, n - 1);
  return parseScientific(std::string_view(buf.data(), res.ptr));
}

// Writes one digit, `prec` decimals filled up with zeros, and an exponent of at least two digits.
// The digits 125 with dp 3 and prec 6 give "1.250000e+02". The digits must already be rounded,
// since surplus ones are cut off here.
void fmtE(std::string& out, bool neg, const Digits& digs, int prec, char fmt) {
  if (neg) out += '-';
  out += digs.nd() != 0 ? digs.d[0] : '0';
  if (prec > 0) {
    out += '.';
    int i = 1;
    const int m = std::min(digs.nd(), prec + 1);
    if (i < m) {
      out.append(digs.d, 1, static_cast<size_t>(m - 1));
      i = m;
    }
    for (; i <= prec; ++i) out += '0';
  }
  out += fmt;
  int exp = digs.nd() == 0 ? 0 : digs.dp - 1;
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// Places the point by dp and fills zeros on either side of the digits. The digits 125 with dp -1
// and prec 4 give "0.0125": the first decimal looks up index -1 and so becomes '0'.
void fmtF(std::string& out, bool neg, const Digits& digs, int prec) {
  if (neg) out += '-';
  if (digs.dp > 0) {
    const int m = std::min(digs.nd(), digs.dp);
    out.append(digs.d, 0, static_cast<size_t>(m));
    out.append(static_cast<size_t>(digs.dp - m), '0');
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      const int j = digs.dp + i - 1;
      out += (j >= 0 && j < digs.nd()) ? digs.d[static_cast<size_t>(j)] : '0';
    }
  }
}

// A real in the form e E f g G with precision prec; prec < 0 is the shortest exact form.
std::string formatFloat(double v, char fmt, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // signbit also catches negative zero, which a comparison with 0 would miss, so it prints as
  // "-0".
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  std::string out;
  if (fmt == 'f' && prec >= 0) {
    // The largest double has 309 digits before the point, so 400 bytes beyond the precision hold
    // those and the point.
    std::string buf(static_cast<size_t>(prec) + 400, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, prec);
    if (neg) out += '-';
    out.append(buf.data(), res.ptr);
    return out;
  }
  const bool shortest = prec < 0;
  const bool upper = fmt == 'E' || fmt == 'G';
  const char lower_fmt = upper ? static_cast<char>(fmt - 'A' + 'a') : fmt;
  Digits digs;
  if (shortest) {
    // With the shortest form the precision follows from the digits found, so that the writers
    // below neither cut nor pad them. For 'e' it counts the digits after the first, for 'f' the
    // decimals, and for 'g' all digits.
    digs = shortestDigits(a);
    switch (lower_fmt) {
      case 'e':
        prec = std::max(digs.nd() - 1, 0);
        break;
      case 'f':
        prec = std::max(digs.nd() - digs.dp, 0);
        break;
      default:
        prec = digs.nd();
        break;
    }
  } else if (lower_fmt == 'e') {
    digs = roundedDigits(a, prec + 1);
  } else {
    // In the 'g' form the precision counts significant digits, of which there must be at least
    // one.
    if (prec == 0) prec = 1;
    digs = roundedDigits(a, prec);
  }
  const char exp_letter = upper ? 'E' : 'e';
  switch (lower_fmt) {
    case 'e':
      fmtE(out, neg, digs, prec, exp_letter);
      return out;
    case 'f':
      fmtF(out, neg, digs, prec);
      return out;
    default: {
      int eprec = prec;
      if (eprec > digs.nd() && digs.nd() >= digs.dp) eprec = digs.nd();
      // The shortest form switches to an exponent from a million up.
      if (shortest) eprec = 6;
      const int exp = digs.dp - 1;
      // Very small and very large values take an exponent. In the shortest form 100000 has exp 5
      // and stays as it is, while 1000000 has exp 6 and becomes "1e+06".
      if (exp < -4 || exp >= eprec) {
        if (prec > digs.nd()) prec = digs.nd();
        fmtE(out, neg, digs, prec - 1, exp_letter);
        return out;
      }
      // Trailing zeros are not printed in this form: 1.5 with precision 6 has two digits and dp 1,
      // which leaves one decimal.
      if (prec > digs.dp) prec = digs.nd();
      fmtF(out, neg, digs, std::max(prec - digs.dp, 0));
      return out;
    }
  }
}

std::string_view typeName(const FmtArg& a) {
  using K = FmtArg::Kind;
  switch (a.kind()) {
    case K::kNil:
      return kNilAngle;
    case K::kString:
      return "string";
    case K::kInt:
      return "int";
    case K::kUint:
      return "uint";
    case K::kFloat:
      return "float64";
    case K::kBool:
      return "bool";
    case K::kRune:
      return "int32";
    case K::kDuration:
      return "time.Duration";
    case K::kError:
      return "*errors.errorString";
    case K::kList:
      // A list's name depends on its items, so listTypeName builds it and never asks for it here.
      break;
  }
  return {};
}

// Names a list by the type its items share, found recursively: two integers give "[]int", an
// integer and a string "[]interface {}". An empty list also counts as mixed.
std::string listTypeName(const FmtArg& a) {
  if (a.kind() != FmtArg::Kind::kList) return std::string(typeName(a));
  const auto& items = a.list();
  std::string elem = items.empty() ? "interface {}" : listTypeName(items.front());
  for (const FmtArg& item : items) {
    if (listTypeName(item) != elem) {
      elem = "interface {}";
      break;
    }
  }
  return "[]" + elem;
}

struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plus_v = false, sharp_v = false;
  bool wid_present = false, prec_present = false;
  int wid = 0, prec = 0;
};

// One formatting run: the state kept while walking a format.
class Printer {
 public:
  explicit Printer(bool wrap_errs) : wrap_errs_(wrap_errs) {}

  void Printf(std::string_view format, std::span<const FmtArg> args);
  std::string& text() { return buf_; }
  const std::vector<size_t>& wrapped() const { return wrapped_; }

 private:
  void printArg(const FmtArg& a, char32_t verb);
  void badVerb(char32_t verb);
  void fmtBool(bool v, char32_t verb);
  void fmtInteger(uint64_t v, bool is_signed, char32_t verb);
  void fmtIntegerBase(uint64_t u, unsigned base, bool is_signed, char32_t verb, std::string_view digits);
  void fmtFloat(double v, char32_t verb);
  void fmtFloatWith(double v, char verb, int prec);
  void fmtString(std::string_view s, char32_t verb);
  void fmtS(std::string_view s) { pad(truncate(s)); }
  void fmtSx(std::string_view s, std::string_view digits);
  void fmtQ(std::string_view s);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  std::string_view truncate(std::string_view s) const;
  void writePadding(int n);
  void pad(std::string_view s);

  std::string buf_;
  Flags f_;
  bool wrap_errs_;
  bool erroring_ = false;  // inside a marker: print values plainly, never through their methods
  const FmtArg* arg_ = nullptr;
  std::vector<size_t> wrapped_;  // argument numbers printed by %w
};

// A decimal number at format[start:], as a width or precision: a number too large ends the
// format (end is returned, which prints the no-verb marker).
std::tuple<int, bool, size_t> parseNum(std::string_view format, size_t start) {
  const size_t end = format.size();
  if (start >= end) return {0, false, end};
  int num = 0;
  bool is_num = false;
  size_t i = start;
  for (; i < end && format[i] >= '0' && format[i] <= '9'; ++i) {
    // Testing before the multiplication keeps num at 10,000,009 or less, so the int cannot
    // overflow however many digits follow.
    if (num > kMaxNumber) return {0, false, end};
    num = num * 10 + (format[i] - '0');
    is_num = true;
  }
  return {num, is_num, i};
}

void Printer::Printf(std::string_view format, std::span<const FmtArg> args) {
  const size_t end = format.size();
  size_t arg_num = 0;
  for (size_t i = 0; i < end;) {
    const size_t last = i;
    while (i < end && format[i] != '%') ++i;
    if (i > last) buf_.append(format.substr(last, i - last));
    if (i >= end) break;
    ++i;  // the '%'
    // The flags of one verb must not leak into the next.
    f_ = Flags{};
    for (bool flag = true; flag && i < end;) {
      switch (format[i]) {
        case '#':
          f_.sharp = true;
          break;
        case '0':
          f_.zero = !f_.minus;
          break;  // zeros only ever pad on the left
        case '+':
          f_.plus = true;
          break;
        case '-':
          f_.minus = true;
          f_.zero = false;
          break;
        case ' ':
          f_.space = true;
          break;
        default:
          flag = false;
          break;
      }
      if (flag) ++i;
    }
    std::tie(f_.wid, f_.wid_present, i) = parseNum(format, i);
    // A point that is the last character does not start a precision; it is then read as the verb
    // itself.
    if (i + 1 < end && format[i] == '.') {
      ++i;
      std::tie(f_.prec, f_.prec_present, i) = parseNum(format, i);
      if (!f_.prec_present) {
        // A point without a number means precision 0, so "%.f" prints no decimals.
        f_.prec = 0;
        f_.prec_present = true;
      }
    }
    // The format ended inside a verb, or parseNum gave up on a number and jumped to the end.
    // Either way the rest of the format is dropped.
    if (i >= end) {
      buf_ += kNoVerb;
      break;
    }
    char32_t verb = static_cast<unsigned char>(format[i]);
    size_t size = 1;
    if (verb >= kRuneSelf) {
      const Decoded d = decodeRune(format.substr(i));
      verb = d.rune;
      size = d.width;
    }
    i += size;

    if (verb == '%') {  // takes no value and ignores width and precision
      buf_ += '%';
      continue;
    }
    // No argument is consumed here and the walk goes on: "%d %d" with the single value 5 gives "5
    // %!d(MISSING)".
    if (arg_num >= args.size()) {
      buf_ += kPercentBang;
      appendRune(buf_, verb);
      buf_ += kMissing;
      continue;
    }
    if (verb == 'w') wrapped_.push_back(arg_num);
    // For these verbs '#' and '+' ask for another style of the whole value, so they are moved out
    // of sight of the number formatters: "%+v" of 5 prints "5", not "+5". fmtString reads sharp_v
    // to quote a string.
    if (verb == 'v' || verb == 'w') {
      f_.sharp_v = f_.sharp;
      f_.sharp = false;
      f_.plus_v = f_.plus;
      f_.plus = false;
    }
    printArg(args[arg_num], verb);
    ++arg_num;
  }
  // Surplus values are listed after the text, with fresh flags so that the last verb's width does
  // not apply: "done" with the value 1 gives "done%!(EXTRA int=1)".
  if (arg_num < args.size()) {
    f_ = Flags{};
    buf_ += kExtra;
    for (size_t k = arg_num; k < args.size(); ++k) {
      if (k > arg_num) buf_ += ", ";
      if (args[k].kind() == FmtArg::Kind::kNil) {
        buf_ += kNilAngle;
      } else {
        buf_ += listTypeName(args[k]);
        buf_ += '=';
        printArg(args[k], 'v');
      }
    }
    buf_ += ')';
  }
}

void Printer::printArg(const FmtArg& a, char32_t verb) {
  using K = FmtArg::Kind;
  // badVerb takes the value from here, so inside a list the marker names the failing item and not
  // the whole list.
  arg_ = &a;
  if (verb == 'w' && !(a.kind() == K::kError && wrap_errs_ && !erroring_)) {
    badVerb(verb);  // %w wants an error, and only Errorf wraps
    return;
  }
  switch (a.kind()) {
    case K::kNil:
      if (verb == 'v') {
        pad(kNilAngle);
      } else {
        badVerb(verb);
      }
      return;
    case K::kBool:
      fmtBool(a.int_value() != 0, verb);
      return;
    case K::kInt:
    case K::kRune:
      fmtInteger(static_cast<uint64_t>(a.int_value()), true, verb);
      return;
    case K::kUint:
      fmtInteger(a.uint_value(), false, verb);
      return;
    case K::kFloat:
      fmtFloat(a.float_value(), verb);
      return;
    case K::kString:
      fmtString(a.text(), verb);
      return;
    case K::kDuration:
      // Its text form serves the text verbs; the others see the count of nanoseconds.
      if (!erroring_ && (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q')) {
        fmtString(DurationString(Duration(a.int_value())), verb);
      } else {
        fmtInteger(static_cast<uint64_t>(a.int_value()), true, verb);
      }
      return;
    case K::kError: {
      if (verb == 'w') verb = 'v';
      if (!erroring_ && (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q')) {
        fmtString(a.text(), verb);
        return;
      }
      // Other verbs see the error's record, whose one field is its message.
      buf_ += "&{";
      // The message goes through the same verb as a plain string, so "%d" of an error "boom" gives
      // "&{%!d(string=boom)}". Inside a marker, where the verb is 'v', it is just "&{boom}".
      const FmtArg message(a.text());
      printArg(message, verb);
      buf_ += '}';
      return;
    }
    case K::kList: {
      buf_ += '[';
      bool first = true;
      // Verb and flags apply to each item by itself: "%3d" of the list 1, 2 gives "[  1   2]".
      for (const FmtArg& item : a.list()) {
        if (!first) buf_ += ' ';
        first = false;
        if (item.kind() == K::kNil) {
          buf_ += kNilAngle;
        } else {
          printArg(item, verb);
        }
      }
      buf_ += ']';
      return;
    }
  }
}

// Writes the marker for a verb that does not fit, with type and value: "%d" of the string "hi"
// gives "%!d(string=hi)". The value is printed with 'v', which every kind accepts, so this cannot
// call itself again and erroring_ can simply be reset at the end.
void Printer::badVerb(char32_t verb) {
  // Kept in a local because printArg below overwrites arg_.
  const FmtArg* a = arg_;
  erroring_ = true;
  buf_ += kPercentBang;
  appendRune(buf_, verb);
  buf_ += '(';
  if (a != nullptr && a->kind() != FmtArg::Kind::kNil) {
    buf_ += listTypeName(*a);
    buf_ += '=';
    printArg(*a, 'v');
  } else {
    buf_ += kNilAngle;
  }
  buf_ += ')';
  erroring_ = false;
}

void Printer::fmtBool(bool v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    pad(v ? "true" : "false");
  } else {
    badVerb(verb);
  }
}

void Printer::fmtInteger(uint64_t v, bool is_signed, char32_t verb) {
  switch (verb) {
    case 'v':
    case 'd':
      fmtIntegerBase(v, 10, is_signed, verb, kLowerDigits);
      return;
    case 'b':
      fmtIntegerBase(v, 2, is_signed, verb, kLowerDigits);
      return;
    case 'o':
    case 'O':
      fmtIntegerBase(v, 8, is_signed, verb, kLowerDigits);
      return;
    case 'x':
      fmtIntegerBase(v, 16, is_signed, verb, kLowerDigits);
      return;
    case 'X':
      fmtIntegerBase(v, 16, is_signed, verb, kUpperDigits);
      return;
    case 'c':
      fmtC(v);
      return;
    case 'q':
      fmtQc(v);
      return;
    default:
      badVerb(verb);
      return;
  }
}

void Printer::fmtIntegerBase(uint64_t u, unsigned base, bool is_signed, char32_t verb,
                             std::string_view digits) {
  const bool negative = is_signed && static_cast<int64_t>(u) < 0;
  // Negating as unsigned is defined for the lowest int64_t too, whose magnitude, 2^63, does not
  // fit the signed type.
  if (negative) u = -u;
  // Two ways to ask for leading zeros: %.3d and %03d; with both, the zero flag gives way.
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    if (prec == 0 && u == 0) {  // nothing but the padding
      const bool old_zero = f_.zero;
      f_.zero = false;
      writePadding(f_.wid);
      f_.zero = old_zero;
      return;
    }
  } else if (f_.zero && f_.wid_present) {
    // Zero padding is turned into a minimum digit count. For "%05d" of -42 this is 5, less 1 for
    // the sign, which gives "-0042".
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;  // room for the sign
  }
  std::string rev;  // built from the last digit on
  do {
    rev += digits[u % base];
    u /= base;
  } while (u != 0);
  while (static_cast<int>(rev.size()) < prec) rev += '0';
  if (f_.sharp) {
    if (base == 2) {
      rev += "b0";
    } else if (base == 8) {
      // The last character of rev is the leading digit. If the precision already put a zero there,
      // the octal prefix is not added twice.
      if (rev.back() != '0') rev += '0';
    } else if (base == 16) {
      // The letter goes in before the zero because the text is reversed below, and it comes from
      // `digits` so that its case matches the verb.
      rev += digits[16];
      rev += '0';
    }
  }
  if (verb == 'O') rev += "o0";
  if (negative) {
    rev += '-';
  } else if (f_.plus) {
    rev += '+';
  } else if (f_.space) {
    rev += ' ';
  }
  std::reverse(rev.begin(), rev.end());
  const bool old_zero = f_.zero;
  f_.zero = false;  // the zeros asked for are in place already
  pad(rev);
  f_.zero = old_zero;
}

// Without a given precision, the 'v' and 'g' forms print the shortest digits that read back the
// same, and the others print six decimals.
void Printer::fmtFloat(double v, char32_t verb) {
  switch (verb) {
    case 'v':
      fmtFloatWith(v, 'g', -1);
      return;
    case 'g':
    case 'G':
      fmtFloatWith(v, static_cast<char>(verb), -1);
      return;
    case 'e':
    case 'E':
    case 'f':
      fmtFloatWith(v, static_cast<char>(verb), 6);
      return;
    case 'F':
      fmtFloatWith(v, 'f', 6);
      return;
    default:
      badVerb(verb);
      return;
  }
}

void Printer::fmtFloatWith(double v, char verb, int prec) {
  if (f_.prec_present) prec = f_.prec;
  std::string num = formatFloat(v, verb, prec);
  // From here on num[0] is a sign and num[1] the first character of the number, which the tests
  // below rely on. A plus that was not asked for is dropped at the very end.
  if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are no numbers to pad with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    const bool old_zero = f_.zero;
    f_.zero = false;
    // NaN loses the added plus, but an infinity keeps it: "%v" prints "+Inf" even without the '+'
    // flag.
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    pad(num);
    f_.zero = old_zero;
    return;
  }
  // '#' keeps the decimal point, and for %g the trailing zeros up to the precision.
  if (f_.sharp) {
    // Counts how many significant digits are still owed. For "%#g" of 1.5 it starts at 6, the two
    // digits bring it to 4, and four zeros follow: "1.50000".
    int digits = 0;
    if (verb == 'g' || verb == 'G') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool has_point = false, saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'e' || c == 'E') {
        // The exponent is set aside so that the point and the zeros go before it. Shortening num
        // also ends the loop.
        tail = num.substr(i);
        num.resize(i);
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone leading zero counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<size_t>(digits), '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // With zero padding the sign goes before the zeros.
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      // For "%06.1f" of -2.5 the text has 4 characters, so the sign is followed by two zeros and
      // the rest: "-002.5". Leaving this to pad would put the zeros before the sign.
      buf_ += num[0];
      writePadding(f_.wid - static_cast<int>(num.size()));
      buf_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  pad(std::string_view(num).substr(1));
}

void Printer::fmtString(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        fmtQ(s);
      } else {
        fmtS(s);
      }
      return;
    case 's':
      fmtS(s);
      return;
    case 'x':
      fmtSx(s, kLowerDigits);
      return;
    case 'X':
      fmtSx(s, kUpperDigits);
      return;
    case 'q':
      fmtQ(s);
      return;
    default:
      badVerb(verb);
      return;
  }
}

void Printer::fmtSx(std::string_view s, std::string_view digits) {
  // The printed width is worked out beforehand because the bytes go straight to buf_ and not
  // through pad. For "% #x" of "hi" it is two times four, plus one blank, or 9: "0x68 0x69".
  int length = static_cast<int>(s.size());
  if (f_.prec_present && f_.prec < length) length = f_.prec;  // precision counts bytes here
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;  // each byte gets its own 0x
      width += length - 1;       // and a blank between
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) writePadding(f_.wid);
    return;
  }
  if (f_.wid_present && f_.wid > width && !f_.minus) writePadding(f_.wid - width);
  // With '#' alone the prefix stands once before all bytes; the loop repeats it only when blanks
  // separate them.
  if (f_.sharp) {
    buf_ += '0';
    buf_ += digits[16];
  }
  for (int i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      buf_ += ' ';
      if (f_.sharp) {
        buf_ += '0';
        buf_ += digits[16];
      }
    }
    const auto c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    buf_ += digits[c >> 4];
    buf_ += digits[c & 0xF];
  }
  if (f_.wid_present && f_.wid > width && f_.minus) writePadding(f_.wid - width);
}

void Printer::fmtQ(std::string_view s) {
  // Cutting comes before quoting, so the precision counts characters of the source and can never
  // split an escape or lose the closing quote.
  s = truncate(s);
  if (f_.sharp && canBackquote(s)) {
    pad("`" + std::string(s) + "`");
    return;
  }
  pad(quoteWith(s, '"', f_.plus));
}

void Printer::fmtC(uint64_t c) {
  // The comparison is made on all 64 bits. A negative integer arrives here as a huge unsigned
  // value and so prints as U+FFFD, where a cast alone could turn it into some unrelated character.
  const char32_t r = c > kMaxRune ? kRuneError : static_cast<char32_t>(c);
  std::string s;
  appendRune(s, r);
  pad(s);
}

void Printer::fmtQc(uint64_t c) {
  const char32_t r = c > kMaxRune ? kRuneError : static_cast<char32_t>(c);
  pad(quoteRuneWith(r, f_.plus));
}

// The first `prec` runes of `s`, when a precision is given.
std::string_view Printer::truncate(std::string_view s) const {
  if (!f_.prec_present) return s;
  int n = f_.prec;
  // Steps by whole runes so that no character is split: "%.2s" of "héllo" stops at byte 3 and
  // returns "hé".
  for (size_t i = 0; i < s.size(); i += decodeRune(s.substr(i)).width) {
    if (--n < 0) return s.substr(0, i);
  }
  return s;
}

void Printer::writePadding(int n) {
  if (n <= 0) return;
  // The zero flag is cleared whenever '-' is given, in either order, so padding on the right is
  // blank.
  buf_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
}

void Printer::pad(std::string_view s) {
  if (!f_.wid_present || f_.wid == 0) {
    buf_ += s;
    return;
  }
  // Width counts runes, not bytes, so accented text lines up by character. Text wider than asked
  // gives a negative count, which writePadding ignores, and is never cut.
  const int width = f_.wid - runeCount(s);
  if (!f_.minus) {
    writePadding(width);
    buf_ += s;
  } else {
    buf_ += s;
    writePadding(width);
  }
}

// Appends v % 10^prec as a fraction without trailing zeros (".12"), or nothing when it is 0;
// returns v / 10^prec. Builds backwards, like the rest of DurationString.
uint64_t fracReversed(std::string& rev, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    // Once a nonzero digit has been seen, later zeros are kept. With v 1050000 and prec 6, the
    // four lowest zeros are skipped, "50." is built, and 1 is returned, which reads "1.05" in the
    // end.
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

void intReversed(std::string& rev, uint64_t v) {
  // The body runs at least once, so 0 is written as "0". DurationString needs this for the empty
  // units in "1h0m0s".
  do {
    rev += static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
}

}  // namespace

std::string Vsprintf(std::string_view format, std::span<const FmtArg> args) {
  Printer p(/*wrap_errs=*/false);
  p.Printf(format, args);
  return std::move(p.text());
}

Error Verrorf(std::string_view format, std::span<const FmtArg> args) {
  Printer p(/*wrap_errs=*/true);
  p.Printf(format, args);
  // The first %w whose argument holds an error supplies the cause; errors under later %w verbs are
  // in the text but cannot be found through Is or Unwrap. Without such an argument the result is a
  // plain error.
  for (size_t n : p.wrapped()) {
    if (const auto& cause = args[n].error()) return Error::Wrap(std::move(p.text()), *cause);
  }
  return Error(std::move(p.text()));
}

std::string DurationString(Duration d) {
  constexpr uint64_t kMicrosecond = 1'000, kMillisecond = 1'000'000, kSecond = 1'000'000'000;
  const int64_t count = d.count();
  const bool neg = count < 0;
  uint64_t u = static_cast<uint64_t>(count);
  // As with integers, unsigned negation also covers the lowest possible count.
  if (neg) u = -u;
  std::string rev;  // written from the end, then turned round
  if (u < kSecond) {
    // Under a second the unit shrinks instead: "1.2ms", "5µs", "300ns".
    if (u == 0) return "0s";
    int prec;
    if (u < kMicrosecond) {
      prec = 0;
      rev = "sn";
    } else if (u < kMillisecond) {
      prec = 3;
      rev = "s\xB5\xC2";  // "µs" reversed byte by byte
    } else {
      prec = 6;
      rev = "sm";
    }
    u = fracReversed(rev, u, prec);
    intReversed(rev, u);
  } else {
    rev = "s";
    u = fracReversed(rev, u, 9);
    // Each unit takes its remainder and passes the rest up, so 90 seconds leave 30 here and 1 for
    // the minutes: "1m30s". Larger units are added only when something is left for them.
    intReversed(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      intReversed(rev, u % 60);
      u /= 60;
      if (u > 0) {  // no days: they differ in length
        rev += 'h';
        intReversed(rev, u);
      }
    }
  }
  if (neg) rev += '-';
  std::reverse(rev.begin(), rev.end());
  return rev;
}

std::string Quote(std::string_view s) { return quoteWith(s, '"', false); }

std::string QuoteRune(char32_t r) { return quoteRuneWith(r, false); }

std::string FormatFloatG(double v) { return formatFloat(v, 'g', -1); }

}  // namespace glintry
