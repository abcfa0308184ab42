// Where the site's requests go, with and without GLINTRY_MARKET.
#include "site/site.h"

#include <gtest/gtest.h>

#include "support/env.h"

namespace glintry::site {
namespace {

// Checks how the base address is chosen: an unset or empty variable gives the default, and
// trailing slashes are all dropped from an override.
TEST(Site, MarketVariableMovesTheBaseAddress) {
  struct Case {
    std::optional<std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, std::string(kBaseURL)},
      {"", std::string(kBaseURL)},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://market.example/base/", "https://market.example/base"},
      {"https://market.example//", "https://market.example"},
  };
  for (const auto& c : cases) {
    // Scoped to one pass, so Server() has to read the variable anew on each call.
    testing::ScopedEnv env(std::string(kMarketEnv), c.env);
    EXPECT_EQ(Server(), c.want) << c.env.value_or("(unset)");
  }
}

}  // namespace
}  // namespace glintry::site
