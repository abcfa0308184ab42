// map gen: key maps from QMK keyboard definitions, which this build does not read yet.
#include "cli/commands.h"

namespace glintry::cli {

Status GenMap(Console&, std::string_view, std::string_view, bool, bool) {
  return Fail(Error("map gen: this build can't read QMK keyboard definitions yet"));
}

}  // namespace glintry::cli
