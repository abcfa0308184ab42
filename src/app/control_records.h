// The answers of the control commands `status` and `ambient`, kept in a namespace of their own
// because the command's record is called Status like the result type every operation returns.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ambient/catalogue.h"
#include "base/json.h"
#include "control/answers.h"
#include "engine/countdown.h"
#include "engine/focus.h"
#include "engine/records.h"
#include "settings/settings.h"

namespace glintry::app::ctl {

// The application's state as `status` answers it.
using Status = control::StatusOf<engine::Step, engine::CountdownStatus, engine::FocusStatus>;

// The ambient block's own keys at the top level, then whether ambient plays and the scene list.
struct AmbientStatus {
  settings::Ambient Ambient;
  bool On = false;
  std::vector<ambient::Info> Scenes;
};

void JsonWrite(json::Writer& w, const AmbientStatus& s);
glintry::Status JsonRead(const json::Value& in, AmbientStatus& out, const json::Path& at);

}  // namespace glintry::app::ctl
