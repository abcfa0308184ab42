// Texts that came from elsewhere, made safe to print on a terminal.
#include "base/unicode.h"
#include "cli/commands.h"

namespace glintry::cli {

std::string Safe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t size = 0;
    char32_t r = text::DecodeRune(s, i, size);
    bool invalid = r == 0xFFFD && size == 1;
    bool control = (r < 0x20 && r != '\t' && r != '\n') || (r >= 0x7F && r <= 0x9F);
    if (!invalid && !control) out.append(s.substr(i, size));
    i += size;
  }
  return out;
}

}  // namespace glintry::cli
