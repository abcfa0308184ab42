// The build's remote sources of definitions and the client that fetches from them.
#include "base/format.h"
#include "qmk/read.h"

namespace glintry::qmk {

Hosts DefaultHosts() { return {GLINTRY_QMK_SERVICE, GLINTRY_QMK_RAW}; }

Result<Keyboard> Read(std::string_view source) {
  return Read(source, DefaultHosts(), [](const std::string& url) -> Result<Fetched> {
    return Fail(Errorf("%s: fetching is not built in", url));
  });
}

}  // namespace glintry::qmk
