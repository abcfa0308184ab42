// The rules of a full settings record, shared by the service and merge benchmarks.
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"

namespace glintry::bench {

// 50 rules for 50 events, each lighting a dozen keys.
inline std::vector<settings::Rule> FiftyRules() {
  std::vector<settings::Rule> out;
  for (int i = 0; i < settings::MaxRules; ++i) {
    settings::Rule r;
    r.ID = "rule" + std::to_string(i);
    r.Name = "Rule " + std::to_string(i);
    r.On = true;
    r.Source = "cli";
    r.Event = "build." + std::to_string(i);
    for (int led = 0; led < 12; ++led) r.Keys[led + i] = "#ff0000";
    r.Effect = "flash";
    r.Seconds = 2;
    out.push_back(r);
  }
  return out;
}

}  // namespace glintry::bench
