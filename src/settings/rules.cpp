// Checks of one alert rule and of a settings record's list of rules.
#include <algorithm>
#include <set>
#include <string>

#include "base/format.h"
#include "base/unicode.h"
#include "rgb/colour.h"
#include "settings/detail.h"
#include "settings/settings.h"

namespace glintry::settings {

namespace {

// Validates alert rules. Rule::Check tests one rule and stops at the first fault, and checkRules
// bounds the list, checks each rule and demands distinct IDs. The same word lists feed oneOf for
// the test and joined for the message, so an error names just the words that are accepted.
template <size_t N>
bool oneOf(const std::array<std::string_view, N>& words, std::string_view s) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

template <size_t N>
std::string joined(const std::array<std::string_view, N>& words) {
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

}  // namespace

Status Rule::Check() const {
  // Messages call an unnamed rule by its event, which may itself still be empty here, as it is
  // tested further down.
  const std::string& who = Name.empty() ? Event : Name;
  if (ID.empty()) return Fail(Errorf("rule %q has no ID", who));
  if (!oneOf(Sources, Source)) {
    return Fail(Errorf("rule %q: source %q: want one of %s", who, Source, joined(Sources)));
  }
  if (text::TrimSpace(Event).empty()) return Fail(Errorf("rule %q needs an event to match", who));
  if (!oneOf(Effects, Effect)) {
    return Fail(Errorf("rule %q: effect %q: want one of %s", who, Effect, joined(Effects)));
  }
  if (Keys.empty()) return Fail(Errorf("rule %q lights no keys", who));
  // Written so that a value that is not a number at all is refused too.
  if (!(Seconds >= 0 && Seconds <= MaxSeconds)) {
    return Fail(Errorf("rule %q: plays for %g seconds: want 0 to a day", who, Seconds));
  }
  for (const auto& [led, colour] : Keys) {
    if (led < 0) return Fail(Errorf("rule %q: LED %d", who, led));
    if (!rgb::Parse(colour)) return Fail(Errorf("rule %q: colour %q: want #rrggbb", who, colour));
  }
  return {};
}

// With Until set, a rule holds whatever its effect is.
bool Rule::Holds() const { return Effect == "hold" || Effect == "breathe" || Effect == "chase" || Until; }

namespace detail {

Status checkRules(const std::vector<Rule>& rules) {
  if (rules.size() > static_cast<size_t>(MaxRules)) {
    return Fail(Errorf("%d alert rules: there can be up to %d", rules.size(), MaxRules));
  }
  std::set<std::string, std::less<>> seen;
  for (const auto& r : rules) {
    // The rule's own check comes before the insertion, so two rules without an ID are reported as
    // lacking one, not as sharing one.
    TRY_VOID(r.Check());
    if (!seen.insert(r.ID).second) return Fail(Errorf("two rules share the ID %q", r.ID));
  }
  return {};
}

}  // namespace detail

}  // namespace glintry::settings
