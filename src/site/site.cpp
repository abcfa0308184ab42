// Where the site's requests go.
#include "site/site.h"

#include <cstdlib>

namespace glintry::site {

std::string Server() {
  std::string base(kBaseURL);
  if (const char* env = std::getenv(std::string(kMarketEnv).c_str()); env != nullptr && env[0] != '\0')
    base = env;
  // Paths are appended as they are: "https://host/" must not give "https://host//api/...".
  while (base.ends_with('/')) base.pop_back();
  return base;
}

}  // namespace glintry::site
