// The answers of the control commands `status` and `ambient`, kept in a namespace of their own
// because the command's record is called Status like the result type every operation returns.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ambient/catalogue.h"
#include "base/json.h"
#include "engine/countdown.h"
#include "engine/focus.h"
#include "engine/records.h"
#include "settings/settings.h"

namespace glintry::app::ctl {

// The application's state as `status` reads it; keys in the order clients show them.
struct Status {
  bool On = false;
  std::string Keyboard;
  std::vector<engine::Step> Steps;
  std::string Plays;
  std::string Bars;
  bool Typing = false;
  std::string Ambient;
  engine::CountdownStatus Countdown;
  engine::FocusStatus Focus;
  std::vector<std::string> Playing;  // [] when nothing plays
  json::Raw Services{"[]"};          // the web-hook services as their own records write them
  std::string Audio;
  std::string Update;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  using S = Status;
  return std::tuple{json::F("on", &S::On),
                    json::F("keyboard", &S::Keyboard, json::kOmitEmpty),
                    json::F("steps", &S::Steps),
                    json::F("plays", &S::Plays),
                    json::F("bars", &S::Bars),
                    json::F("typing", &S::Typing),
                    json::F("ambient", &S::Ambient, json::kOmitEmpty),
                    json::F("countdown", &S::Countdown),
                    json::F("focus", &S::Focus),
                    json::F("playing", &S::Playing),
                    json::F("services", &S::Services),
                    json::F("audio", &S::Audio, json::kOmitEmpty),
                    json::F("update", &S::Update, json::kOmitEmpty)};
}

// The ambient block's own keys at the top level, then whether ambient plays and the scene list.
struct AmbientStatus {
  settings::Ambient Ambient;
  bool On = false;
  std::vector<ambient::Info> Scenes;
};

void JsonWrite(json::Writer& w, const AmbientStatus& s);
glintry::Status JsonRead(const json::Value& in, AmbientStatus& out, const json::Path& at);

}  // namespace glintry::app::ctl
