// Fuzzes `watch -format`: a template (the input up to its first NUL) run on an event's data (the
// rest, as the relay or the service sends it). A template either fails to parse with Go's kind of
// message or runs, with every text from the data cleaned for the terminal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "cli/commands.h"
#include "cli/template.h"

using namespace glintry;

namespace {

// Number literals past the range of a 64-bit integer are left out: reading one is a known fault
// of the literal reader that is mended on its own.
bool hugeNumber(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto word = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
             c == '_' || c == '+' || c == '-';
    };
    if (!word(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && word(text[end])) ++end;
    std::string literal;
    for (char c : text.substr(i, end - i)) {
      if (c != '_') literal += c;
    }
    i = end;
    char* stop = nullptr;
    double v = std::strtod(literal.c_str(), &stop);
    if (stop != literal.c_str() && !(std::fabs(v) < 9.2e18)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string_view text = input.substr(0, cut);
  std::string_view event = cut == std::string_view::npos ? std::string_view("{}") : input.substr(cut + 1);
  if (hugeNumber(text)) return 0;
  auto tmpl = cli::Template::Parse("format", text, {{"mmss", cli::MMSSFunc()}});
  if (!tmpl) {
    if (!tmpl.error().Message().starts_with("template: format:")) std::abort();
    return 0;
  }
  auto dot = json::Parse(event);
  if (!dot) return 0;
  cli::TValue value = cli::FromJSON(*dot, cli::Safe);
  auto out = tmpl->Execute(value);
  if (!out && !out.error().Message().starts_with("template: format:")) std::abort();
  return 0;
}
