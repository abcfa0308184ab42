// Fuzzes `watch -format`: a template (the input up to its first NUL) run on an event's data (the
// rest, as the relay or the service sends it). A template either fails to parse with Go's kind of
// message or runs, with every text from the data cleaned for the terminal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "cli/commands.h"
#include "cli/template.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string_view text = input.substr(0, cut);
  std::string_view event = cut == std::string_view::npos ? std::string_view("{}") : input.substr(cut + 1);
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
