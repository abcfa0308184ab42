// The product web site: its base address, its name and the support address are settings of the
// build; GLINTRY_MARKET moves the market, ideas, problem-report and publishing requests elsewhere
// (a self-hosted market, a test site) but never the release feed.
#pragma once

#include <string>
#include <string_view>

#include "site/config.h"

namespace glintry::site {

// The variable that moves the site's requests.
inline constexpr std::string_view kMarketEnv = "GLINTRY_MARKET";

// GLINTRY_MARKET when it is set and not empty, else kBaseURL, without final slashes; read again
// on every call.
std::string Server();

}  // namespace glintry::site
