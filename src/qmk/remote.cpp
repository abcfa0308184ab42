// The build's remote sources of definitions and the client that fetches from them.
#include "http/http.h"
#include "qmk/read.h"

namespace glintry::qmk {

Hosts DefaultHosts() { return {GLINTRY_QMK_SERVICE, GLINTRY_QMK_RAW}; }

Getter HTTPGetter(std::chrono::milliseconds timeout) {
  return [timeout](const std::string& url) -> Result<Fetched> {
    http::Request req;
    req.url = url;
    req.timeout = timeout;
    req.maxBody = kMaxDefinition;
    http::Response res = TRY(http::Do(req));
    return Fetched{res.status, res.Status(), std::move(res.body), res.cut};
  };
}

Result<Keyboard> Read(std::string_view source) { return Read(source, DefaultHosts(), HTTPGetter()); }

}  // namespace glintry::qmk
