// The description of the equaliser block that the settings window draws its controls from.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "settings/settings.h"

namespace glintry::settings {

// The control of a field: "select", "toggle", "number", "range", "gradient", "colour", "text" or
// "keys".
using Kind = std::string;

// One choice of a select field.
struct Option {
  std::string Value;
  std::string Label;

  friend bool operator==(const Option&, const Option&) = default;
};

constexpr auto JsonFields(std::type_identity<Option>) {
  return std::tuple{json::F("value", &Option::Value), json::F("label", &Option::Label)};
}

// One field of the equaliser block as the form shows it.
struct Field {
  std::string Key;
  std::string Label;
  std::string Group;
  settings::Kind Kind;
  std::string Help;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  std::string Unit;
  std::vector<Option> Options;
  std::string When;
  bool Basic = false;
  std::vector<Preset> Presets;

  friend bool operator==(const Field&, const Field&) = default;
};

constexpr auto JsonFields(std::type_identity<Field>) {
  using F = Field;
  return std::tuple{json::F("key", &F::Key),
                    json::F("label", &F::Label),
                    json::F("group", &F::Group),
                    json::F("kind", &F::Kind),
                    json::F("help", &F::Help, json::kOmitEmpty),
                    json::F("min", &F::Min),
                    json::F("max", &F::Max),
                    json::F("step", &F::Step, json::kOmitEmpty),
                    json::F("unit", &F::Unit, json::kOmitEmpty),
                    json::F("options", &F::Options, json::kOmitEmpty),
                    json::F("when", &F::When, json::kOmitEmpty),
                    json::F("basic", &F::Basic, json::kOmitEmpty),
                    json::F("presets", &F::Presets, json::kOmitEmpty)};
}

// The 21 fields of the equaliser block in display order, with the key maps and audio devices
// given offered as choices. A fresh list on every call.
std::vector<Field> Schema(const std::vector<std::string>& models, const std::vector<std::string>& devices);

}  // namespace glintry::settings
