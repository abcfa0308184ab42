// The licence notices of the software the programs are built from, as Markdown.
#pragma once

#include <string_view>

namespace glintry::app {

std::string_view LicenceNotices();

}  // namespace glintry::app
