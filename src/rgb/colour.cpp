// Colour text form.
#include "rgb/colour.h"

#include "base/format.h"

namespace glintry::rgb {
namespace {

// Converts a colour to and from its seven-character text; hexDigit gives -1 for a character that
// is no digit, so Parse can refuse it before two digits are joined into a byte.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Colour::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  return {'#', kHex[R >> 4], kHex[R & 15], kHex[G >> 4], kHex[G & 15], kHex[B >> 4], kHex[B & 15]};
}

Result<Colour> Parse(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return Fail(Errorf("colour %q: want #rrggbb", s));
  uint8_t parts[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hexDigit(s[1 + 2 * i]), lo = hexDigit(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return Fail(Errorf("colour %q: want #rrggbb", s));
    // Both digits are 0 to 15 here, so the byte can't overflow: "ff" gives 15 * 16 + 15 = 255.
    parts[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Colour{parts[0], parts[1], parts[2]};
}

}  // namespace glintry::rgb
