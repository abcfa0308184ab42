// Records that pass their checks, for the settings tests to vary.
#pragma once

#include <string>

#include "ambient/animation.h"
#include "settings/settings.h"

namespace glintry::settings::testing {

inline ambient::Animation Scene(std::string id) {
  ambient::Animation a;
  a.ID = std::move(id);
  a.Name = "Blink";
  a.Colours = {"#ff0000", "#00ff00"};
  a.FPS = 4;
  a.Rows = 2;
  a.Cols = 3;
  a.Frames = {"12.\n.21", "...\n111"};
  return a;
}

inline Rule GoodRule(std::string id) {
  Rule r;
  r.ID = std::move(id);
  r.Name = "Build failed";
  r.On = true;
  r.Source = "cli";
  r.Event = "build.failed";
  r.Keys = {{0, "#ff0000"}};
  r.Effect = "flash";
  return r;
}

}  // namespace glintry::settings::testing
