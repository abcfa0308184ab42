// What the command files share: the simple handlers, the timers' text forms and small tables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/frame.h"
#include "cli/template.h"
#include "engine/countdown.h"
#include "engine/focus.h"

namespace glintry::cli {

// The command `name` sent without arguments, printing the answer's "on".
Status Simple(std::string_view name, Console& c, const std::vector<std::string>& args);
// The command `name` sent without arguments, printing nothing.
Status SimpleNone(std::string_view name, Console& c, const std::vector<std::string>& args);

// The add form of rules, given all of rules' arguments (the first being "add").
Status RuleAdd(Console& console, const std::vector<std::string>& args);

// The focus timer as the command line prints it, from the engine's record that it reads.
struct FocusView {
  std::string Phase;
  double Remaining = 0;
  static FocusView Of(const engine::FocusStatus& f) { return {f.Phase, f.Remaining}; }
  // "idle", or "work, 1:30 left".
  std::string String() const;
};

constexpr auto JsonFields(std::type_identity<FocusView>) {
  return std::tuple{json::F("phase", &FocusView::Phase), json::F("remaining", &FocusView::Remaining)};
}

// The countdown as the command line prints it, from the engine's record that it reads; the name
// is printed even when empty.
struct CountdownStatus {
  std::string Name;
  double Remaining = 0;
  double Length = 0;
  static CountdownStatus Of(const engine::CountdownStatus& c) { return {c.Name, c.Remaining, c.Length}; }
  // "no timer", or "Standup, 4:59 left".
  std::string String() const;
};

constexpr auto JsonFields(std::type_identity<CountdownStatus>) {
  using C = CountdownStatus;
  return std::tuple{json::F("name", &C::Name), json::F("remaining", &C::Remaining),
                    json::F("length", &C::Length)};
}

// A number of minutes: a decimal number as it stands, or a positive span such as 25m or 1h30m.
Result<double> Minutes(std::string_view text);

// The market commands' words for the item types.
const std::map<std::string, std::string, std::less<>>& Kinds();
// The settings key behind each -of of colours.
const std::map<std::string, std::string, std::less<>>& ColourKeys();

// The texts joined by `sep`.
template <class Texts>
std::string Join(const Texts& parts, std::string_view sep) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Texts from elsewhere (rule and event names, a device's or a market item's words) pass through
// these before they reach the terminal.
using text::Safe;
using text::SafeLine;

// Standard input or a file's whole content, for the import actions: an empty name or "-" reads
// standard input, at most 1 MiB of it.
Result<std::string> ReadArg(std::string_view name);

// Builds a key map from a QMK keyboard definition, prints it, and with `save` keeps it for the
// connected keyboard.
Status GenMap(Console& console, std::string_view source, std::string_view layout, bool inner, bool save);

// The report made without the app: this program's version, the computer and the sound server,
// cleaned of private things.
std::string OfflineReport();
// Per command, the fixed words that completion offers after it; "effects" serves -effect.
const std::map<std::string, std::vector<std::string>, std::less<>>& CompletionWords();

// Seconds as minutes and seconds, cut toward zero: 90.7 is "1:30".
std::string MMSS(double seconds);
// MMSS as a template function.
TemplateFunc MMSSFunc();

// A decimal number written as the whole text, with an optional sign, fraction and exponent; only
// finite ones.
std::optional<double> ParseDecimal(std::string_view s);

}  // namespace glintry::cli
