// The application program: the service inside a GTK window shell with its web view, menu-bar icon,
// single-instance protection, signals and sleep watch.
#pragma once

#include "diag/log.h"

namespace glintry::window {

// Runs the program until it ends, with the log already started; the exit status.
int Run(const diag::LogStart& log);

}  // namespace glintry::window
