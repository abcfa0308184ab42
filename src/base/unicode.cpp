// Unicode text helpers: UTF-8 decoding by hand, character properties and case mappings from ICU.
// ICU is loaded on the first character outside ASCII: ASCII's answers are written out here, so a
// command line that only meets ASCII text never loads ICU's two libraries.
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dynload.h"

namespace glintry::text {
namespace {

// Walks UTF-8 text one code point at a time and answers questions about it or rebuilds it.
// DecodeRune is the base: the text functions call it at a byte index, then move on by the size it
// reports, which is at least 1, so their loops end even on broken input. Properties and case
// mappings branch at 0x80, with local rules below and the process-wide ICU function table above.
// mapRunes joins decoding, a mapping and AppendRune for the functions that return changed text,
// while trimming and splitting return views into the caller's bytes.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;

// The default range admits any continuation byte; DecodeRune passes a narrower one for the second
// byte after certain lead bytes.
bool isContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// UChar32 is signed, so a huge char32_t would turn negative here; the public property tests check
// against kMaxRune first.
UChar32 icu(char32_t r) { return static_cast<UChar32>(r); }

// The name a function has in this ICU's library ("u_foldCase_72"): its header renames it.
#define GLINTRY_ICU_NAME(fn) GLINTRY_ICU_STRING(fn)
// The second macro level is needed because # stops its argument from being expanded: applied
// directly, it would give "u_foldCase" without the version suffix.
#define GLINTRY_ICU_STRING(fn) #fn

// The functions of ICU that these helpers call.
struct Icu {
  // decltype only takes the function's type from the header, so naming it here creates no
  // link-time reference to ICU.
  decltype(&::u_foldCase) foldCase = nullptr;
  decltype(&::u_isUWhiteSpace) isUWhiteSpace = nullptr;
  decltype(&::u_charType) charType = nullptr;
  decltype(&::u_tolower) tolower = nullptr;
};

Result<Icu> loadIcu() {
  // The major version comes from the headers compiled against, the same ones that put the version
  // suffix on the function names, so file name and symbol names must agree.
  static const std::string soname = "libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM);
  auto lib = TRY(dynload::Library::Open(soname.c_str()));
  Icu icu;
  TRY_VOID(lib.Load(icu.foldCase, GLINTRY_ICU_NAME(u_foldCase)));
  TRY_VOID(lib.Load(icu.isUWhiteSpace, GLINTRY_ICU_NAME(u_isUWhiteSpace)));
  TRY_VOID(lib.Load(icu.charType, GLINTRY_ICU_NAME(u_charType)));
  TRY_VOID(lib.Load(icu.tolower, GLINTRY_ICU_NAME(u_tolower)));
  return icu;
}

// ICU, loaded once for the process. The program can't answer what a character is without it: a
// missing library (a broken installation) ends the process with the loader's reason.
const Icu& icuLib() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls just return the reference.
  static const Icu lib = [] {
    auto loaded = loadIcu();
    if (!loaded) {
      std::fprintf(stderr, "glintry-pro: %s\n", loaded.error().Message().c_str());
      std::abort();
    }
    return *loaded;
  }();
  return lib;
}

constexpr bool asciiUpper(char32_t r) { return r >= U'A' && r <= U'Z'; }

// ICU's general category of an ASCII character.
UCharCategory asciiType(char32_t r) {
  if (r < 0x20 || r == 0x7F) return U_CONTROL_CHAR;
  if (r == U' ') return U_SPACE_SEPARATOR;
  if (asciiUpper(r)) return U_UPPERCASE_LETTER;
  if (r >= U'a' && r <= U'z') return U_LOWERCASE_LETTER;
  if (r >= U'0' && r <= U'9') return U_DECIMAL_DIGIT_NUMBER;
  switch (r) {
    case U'$':
      return U_CURRENCY_SYMBOL;
    case U'+':
    case U'<':
    case U'=':
    case U'>':
    case U'|':
    case U'~':
      return U_MATH_SYMBOL;
    case U'^':
    case U'`':
      return U_MODIFIER_SYMBOL;
    case U'_':
      return U_CONNECTOR_PUNCTUATION;
    case U'-':
      return U_DASH_PUNCTUATION;
    case U'(':
    case U'[':
    case U'{':
      return U_START_PUNCTUATION;
    case U')':
    case U']':
    case U'}':
      return U_END_PUNCTUATION;
    // What remains here is ! " # % & ' * , . / : ; ? @ and the backslash, since controls, letters,
    // digits and the space returned earlier.
    default:
      return U_OTHER_PUNCTUATION;
  }
}

UCharCategory charType(char32_t r) {
  if (r < 0x80) return asciiType(r);
  return static_cast<UCharCategory>(icuLib().charType(icu(r)));
}

bool whiteSpace(char32_t r) {
  // The range from tab to carriage return is 0x09 to 0x0D, so it also takes in line feed, vertical
  // tab and form feed.
  if (r < 0x80) return r == U' ' || (r >= U'\t' && r <= U'\r');
  return icuLib().isUWhiteSpace(icu(r));
}

char32_t lower(char32_t r) {
  if (r < 0x80) return asciiUpper(r) ? r + (U'a' - U'A') : r;
  return static_cast<char32_t>(icuLib().tolower(icu(r)));
}

// Appends f(r) for every code point of `s`; invalid bytes become U+FFFD.
template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  // Only a first guess: an invalid byte grows to the three bytes of U+FFFD, and a mapping can
  // change a character's length.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t size;
    char32_t r = DecodeRune(s, i, size);
    AppendRune(out, f(r));
    i += size;
  }
  return out;
}

// Folding joins forms that lower-casing keeps apart: final sigma U+03C2 folds to U+03C3 but is
// already lower case. For ASCII the two agree.
char32_t fold(char32_t r) {
  if (r < 0x80) return lower(r);
  return static_cast<char32_t>(icuLib().foldCase(icu(r), U_FOLD_CASE_DEFAULT));
}

}  // namespace

char32_t DecodeRune(std::string_view s, size_t i, size_t& size) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t n = s.size() - i;
  const unsigned char b0 = p[0];
  // Preset for the early returns: a broken sequence costs one byte, and decoding resumes at the
  // next.
  size = 1;
  if (b0 < 0x80) return b0;
  // The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and values past
  // U+10FFFF (F4); C0, C1 and F5..FF never start a sequence.
  unsigned char lo = 0x80, hi = 0xBF;
  size_t need;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  // The length test must come first, as p[1] may lie past the end. A cut-off E2 82 thus gives two
  // U+FFFD, one for each byte.
  if (n < need || !isContinuation(p[1], lo, hi)) return kReplacement;
  for (size_t k = 2; k < need; ++k) {
    if (!isContinuation(p[k])) return kReplacement;
  }
  char32_t r;
  if (need == 2) {
    r = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  } else if (need == 3) {
    // For E2 82 AC: 0x2 << 12 is 0x2000, 0x02 << 6 is 0x80, and 0x2C completes U+20AC.
    r = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  } else {
    r = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
        (p[3] & 0x3F);
  }
  size = need;
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  // Replacing before encoding keeps the output valid UTF-8 whatever a mapping returns.
  if (r > kMaxRune || (r >= kSurrogateFirst && r <= kSurrogateLast)) r = kReplacement;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t size;
    char32_t r = DecodeRune(s, i, size);
    // A real U+FFFD takes three bytes; one byte means the byte was invalid.
    if (r == kReplacement && size == 1) return false;
    i += size;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t size;
    DecodeRune(s, i, size);
    i += size;
  }
  return count;
}

bool IsSpace(char32_t r) { return r <= kMaxRune && whiteSpace(r); }

bool IsLetter(char32_t r) {
  if (r > kMaxRune) return false;
  switch (charType(r)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) { return r <= kMaxRune && charType(r) == U_DECIMAL_DIGIT_NUMBER; }

bool IsPrint(char32_t r) {
  // The space's category is not in the list below, so it must pass here; other space separators
  // such as U+00A0 stay unprintable.
  if (r == U' ') return true;
  if (r > kMaxRune) return false;
  switch (charType(r)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    // U+FFFD is in this category, so a decoded invalid byte counts as printable unless the caller
    // also looks at its size.
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t size;
    if (!IsSpace(DecodeRune(s, start, size))) break;
    start += size;
  }
  // Scanning forward keeps the decoding of the tail the same as that of the head.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    size_t size;
    bool space = IsSpace(DecodeRune(s, i, size));
    i += size;
    // Inner white space survives because a later character moves the end past it: " a b " has
    // start 1 and end 2, then 4, giving "a b". Text of white space alone leaves end at start, an
    // empty view.
    if (!space) end = i;
  }
  return s.substr(start, end - start);
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  bool inField = false;
  for (size_t i = 0; i < s.size();) {
    size_t size;
    bool space = IsSpace(DecodeRune(s, i, size));
    if (space && inField) {
      fields.push_back(s.substr(start, i - start));
      inField = false;
    } else if (!space && !inField) {
      start = i;
      inField = true;
    }
    i += size;
  }
  // A field that runs to the end of the text has no white space after it to trigger the push in
  // the loop.
  if (inField) fields.push_back(s.substr(start));
  return fields;
}

namespace {

std::string withoutControls(std::string_view s, bool keepLines) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t size = 0;
    char32_t r = DecodeRune(s, i, size);
    // A genuine U+FFFD takes three bytes and is kept.
    bool invalid = r == kReplacement && size == 1;
    bool line = r == '\t' || r == '\n';
    // Tested on code points, not bytes: the 0x80 and 0x94 inside E2 80 94 (U+2014) are not C1
    // controls. Carriage return is dropped even when keepLines is set.
    bool control = (r < 0x20 && !(keepLines && line)) || (r >= 0x7F && r <= 0x9F);
    if (!invalid && !control) out.append(s.substr(i, size));
    i += size;
  }
  return out;
}

}  // namespace

std::string Safe(std::string_view s) { return withoutControls(s, true); }

std::string SafeLine(std::string_view s) { return withoutControls(s, false); }

std::string ToValidUTF8(std::string_view s) {
  if (ValidUTF8(s)) return std::string(s);
  // The mapping changes nothing; the repair comes from decoding an invalid byte to U+FFFD and
  // encoding that as EF BF BD.
  return mapRunes(s, [](char32_t r) { return r; });
}

// Byte offsets in the result need not match `s`: the Kelvin sign U+212A takes three bytes and
// becomes the one-byte "k".
std::string ToLower(std::string_view s) { return mapRunes(s, lower); }

std::string FoldCase(std::string_view s) { return mapRunes(s, fold); }

bool EqualFold(std::string_view a, std::string_view b) {
  // Each text needs its own index, as equal characters may differ in length: "K" is one byte and
  // U+212A three, yet both fold to "k".
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t sa, sb;
    char32_t ra = DecodeRune(a, i, sa), rb = DecodeRune(b, j, sb);
    // Identical code points skip folding, so equal texts never reach ICU here. Invalid bytes match
    // each other, and a real U+FFFD, since they decode alike.
    if (ra != rb && fold(ra) != fold(rb)) return false;
    i += sa;
    j += sb;
  }
  // Both texts must be used up: "ab" against "abc" leaves j at 2 of 3, so a mere prefix is not
  // equal.
  return i == a.size() && j == b.size();
}

}  // namespace glintry::text
