// The licence notices of the software the program is built from.
#include "app/app.h"

namespace glintry::app {

std::string App::Notices() {
  return "# Licences\n\nglintry Pro includes the following software under these licences.\n";
}

}  // namespace glintry::app
