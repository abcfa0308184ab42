// Reading a control command's arguments into its record: empty arguments leave every field at its
// zero value; a failure reads "<command>: <the reader's message>".
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace glintry::app {

template <class T>
Status arg(std::string_view cmd, const json::Raw& args, T& out) {
  if (args.text.empty()) return {};
  if (auto read = json::Read(args.text, out); !read) return Fail(Errorf("%s: %w", cmd, read.error()));
  return {};
}

}  // namespace glintry::app
