// Arguments and answers of the control socket's management commands (reset, debug, theme, the
// web-hook services, the alert rules, settings, watch and the market's remove), read by the
// application and written by the command line. Fields are in the order the command line writes
// them; an optional field is written only when the command line sets it. A member a caller may
// leave out has an empty initialiser, so a designated initialiser can skip it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "settings/settings.h"

namespace glintry::control {

// `reset`: the part of the settings put back.
struct PartArgs {
  std::string Part;
};
constexpr auto JsonFields(std::type_identity<PartArgs>) {
  return std::tuple{json::F("part", &PartArgs::Part)};
}

// `debug`.
struct DoArgs {
  std::string Do;
};
constexpr auto JsonFields(std::type_identity<DoArgs>) { return std::tuple{json::F("do", &DoArgs::Do)}; }

// `theme`'s arguments, an empty one left as it is, and its answer, the theme now.
struct Theme {
  std::string Palette;
  std::string Scheme;
};
constexpr auto JsonFields(std::type_identity<Theme>) {
  return std::tuple{json::F("palette", &Theme::Palette), json::F("scheme", &Theme::Scheme)};
}

// The answer of `quit`.
struct Quitting {
  bool Quitting = true;
};
constexpr auto JsonFields(std::type_identity<Quitting>) {
  return std::tuple{json::F("quitting", &Quitting::Quitting)};
}

// `webhook`: test, or nothing to read the service.
struct WebhookArgs {
  std::string Action;
};
constexpr auto JsonFields(std::type_identity<WebhookArgs>) {
  return std::tuple{json::F("action", &WebhookArgs::Action)};
}

// `connect` and `disconnect`: the kind of service.
struct KindArgs {
  std::string Kind;
};
constexpr auto JsonFields(std::type_identity<KindArgs>) {
  return std::tuple{json::F("kind", &KindArgs::Kind)};
}

// `rules`: list, on, off, try, export or import. The list's element is the application's rule; the
// command line passes a file's rules on as JSON it has only checked the form of.
template <class List>
struct RulesArgsOf {
  std::string Action;
  std::string Name{};
  List Rules{};
  std::optional<bool> Replace{};
};
template <class List>
constexpr auto JsonFields(std::type_identity<RulesArgsOf<List>>) {
  using R = RulesArgsOf<List>;
  return std::tuple{json::F("action", &R::Action), json::F("name", &R::Name, json::kOmitEmpty),
                    json::F("rules", &R::Rules, json::kOmitEmpty),
                    json::F("replace", &R::Replace, json::kOmitEmpty)};
}
using RulesArgs = RulesArgsOf<std::vector<settings::Rule>>;

// The answer of `rules import`: how many rules there are now.
struct RuleCount {
  int64_t Rules = 0;
};
constexpr auto JsonFields(std::type_identity<RuleCount>) {
  return std::tuple{json::F("rules", &RuleCount::Rules)};
}

// `rule-add`: the rule, and the keys and colour it lights.
struct RuleAddArgs {
  settings::Rule Rule;
  std::string Keys;
  std::string Colour;
};
constexpr auto JsonFields(std::type_identity<RuleAddArgs>) {
  using R = RuleAddArgs;
  return std::tuple{json::F("rule", &R::Rule), json::F("keys", &R::Keys), json::F("colour", &R::Colour)};
}

// `rule-remove`: a rule's name or id.
struct NameArgs {
  std::string Name;
};
constexpr auto JsonFields(std::type_identity<NameArgs>) {
  return std::tuple{json::F("name", &NameArgs::Name)};
}

// `settings`: get (one key, or everything for none), set (a key and its JSON value) or import (a
// settings file's or pasted text).
struct SettingsArgs {
  std::string Action;
  std::optional<std::string> Key{};
  json::Raw Value{};
  std::optional<std::string> Text{};
};
constexpr auto JsonFields(std::type_identity<SettingsArgs>) {
  using S = SettingsArgs;
  return std::tuple{json::F("action", &S::Action), json::F("key", &S::Key, json::kOmitEmpty),
                    json::F("value", &S::Value, json::kOmitEmpty),
                    json::F("text", &S::Text, json::kOmitEmpty)};
}

// `watch`: the events to stream; null for all of them.
struct WatchArgs {
  std::optional<std::vector<std::string>> Only{};
};
constexpr auto JsonFields(std::type_identity<WatchArgs>) {
  return std::tuple{json::F("only", &WatchArgs::Only)};
}

// `market-remove`: the installed item's id.
struct MarketRemoveArgs {
  std::string ID;
};
constexpr auto JsonFields(std::type_identity<MarketRemoveArgs>) {
  return std::tuple{json::F("id", &MarketRemoveArgs::ID)};
}

}  // namespace glintry::control
