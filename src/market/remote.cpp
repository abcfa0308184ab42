// The market's web interface: listing, item download and install count.
#include "market/remote.h"

#include "base/format.h"

namespace glintry::market {

Result<std::vector<Summary>> List(std::stop_token, std::chrono::milliseconds, std::string_view, std::string_view,
                                  std::string_view) {
  return Fail(Error("no HTTP client yet"));
}

Result<Fetched> Fetch(std::stop_token, std::chrono::milliseconds, std::string_view) {
  return Fail(Error("no HTTP client yet"));
}

void Count(std::string_view) {}

}  // namespace glintry::market
