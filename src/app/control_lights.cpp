// Keys lit on request and put out again, the state that `status` reads, and the `ambient` answer's
// JSON form.
#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/control_records.h"
#include "base/format.h"
#include "keysel/keysel.h"

namespace glintry::app {

namespace {

// The id under which `light` lights a key selection: lower case, without blanks.
std::string lightID(std::string_view keys) {
  // "W A s" gives "light:was", so `light` and a later `clear` meet on the same id however the keys
  // were spaced or capitalised.
  std::string id = "light:";
  for (char c : keys) {
    // The cast is needed because std::isspace and std::tolower are undefined for negative char
    // values.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return id;
}

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Keys, colour and the finished rule are all checked before the engine is touched, so a bad
// request lights nothing. The id is then noted in lights_ for `clear lights`.
Result<std::vector<int64_t>> App::light(const control::LightArgs& a) {
  const keysel::Grid grid = eng_->Layout().Grid();
  std::vector<int64_t> leds = TRY(keysel::Keys(grid, a.Keys));
  std::string colour = TRY(keysel::Colour(a.Colour));
  settings::Rule r;
  r.ID = lightID(a.Keys);
  r.Name = "light " + a.Keys;
  r.On = true;
  r.Source = "cli";
  r.Event = "light";
  for (int64_t led : leds) r.Keys[led] = colour;
  r.Effect = a.Effect.empty() ? "hold" : a.Effect;
  r.Seconds = a.Seconds;
  TRY_VOID(r.Check());
  eng_->Light(r);
  lights_.Add(r.ID);
  return leds;
}

// The order decides what a word means: empty is all alerts, "lights" is what `light` lit, then
// come saved rules, and last a key selection.
Status App::clear(const std::string& rule) {
  if (rule.empty()) {
    eng_->ClearAlerts();
    return {};
  }
  if (rule == "lights") {
    for (const auto& id : lights_.Take()) eng_->ClearRule(id);
    return {};
  }
  const settings::Settings s = Settings();
  for (const auto& r : s.Alerts) {
    // The first match in saved order wins. Names ignore case, ids must match exactly.
    if (sameName(r.Name, rule) || r.ID == rule) {
      eng_->ClearRule(r.ID);
      return {};
    }
  }
  // No saved rule matched, so the text is tried as keys: "W A" looks for "light:wa".
  if (eng_->ClearRule(lightID(rule))) return {};
  return Fail(Errorf("no rule called %q", rule));
}

ctl::Status App::status() {
  ctl::Status st;
  st.On = !eng_->Paused();
  st.Keyboard = eng_->KeyboardName();
  st.Steps = eng_->Steps();
  const settings::Settings s = Settings();
  st.Plays = s.Plays;
  // Any mode other than cpu reports music here, even ambient or typing.
  st.Bars = s.Plays == "cpu" ? "cpu" : "music";
  st.Typing = s.Plays == "typing";
  if (s.Plays == "ambient") st.Ambient = s.Ambient.Scene;
  st.Countdown = eng_->Countdown();
  st.Focus = eng_->Focus();
  st.Playing = eng_->Playing();
  st.Services = Services();
  st.Audio = eng_->Devices().Audio;
  if (auto r = Update()) st.Update = r->Version;
  return st;
}

namespace ctl {

// Writes the fields of Ambient straight into the outer object, next to "on" and "scenes", not
// nested under a key of their own.
void JsonWrite(json::Writer& w, const AmbientStatus& s) {
  w.BeginObject();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              // Each field runs in its own lambda, so the return below skips just that one empty
              // field and the fold goes on.
              const auto& member = s.Ambient.*(field.member);
              if ((field.flags & json::kOmitEmpty) && json::IsEmpty(member)) return;
              w.Key(field.name);
              json::Encode(w, member);
            }(),
            ...);
      },
      JsonFields(std::type_identity<settings::Ambient>{}));
  w.Key("on");
  w.Bool(s.On);
  w.Key("scenes");
  json::Encode(w, s.Scenes);
  w.EndObject();
}

// Ambient is decoded from the same object, matching the flat form JsonWrite gives. A missing "on"
// or "scenes" leaves that member as it was.
glintry::Status JsonRead(const json::Value& in, AmbientStatus& out, const json::Path& at) {
  TRY_VOID(json::Decode(in, out.Ambient, at));
  if (const auto* on = in.Find("on")) TRY_VOID(json::Decode(*on, out.On, json::Path{&at, "on", -1}));
  if (const auto* scenes = in.Find("scenes")) {
    TRY_VOID(json::Decode(*scenes, out.Scenes, json::Path{&at, "scenes", -1}));
  }
  return {};
}

}  // namespace ctl

}  // namespace glintry::app
