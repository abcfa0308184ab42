// Reading a QMK definition from a local file, or fetching it by its keyboard path from QMK's
// keyboards service or the firmware repository's raw files.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "qmk/qmk.h"

namespace glintry::qmk {

// Largest definition body taken from a remote source.
inline constexpr size_t kMaxDefinition = size_t{4} << 20;
// How long one remote source may take for its whole exchange.
inline constexpr auto kSourceTimeout = std::chrono::seconds(15);

// The hosts definitions are fetched from, as base addresses without a final slash.
struct Hosts {
  std::string service;  // QMK's keyboards service
  std::string raw;      // the QMK firmware repository's raw files
};

// The build's hosts.
Hosts DefaultHosts();

// One GET's outcome: the status code and reason phrase ("404 Not Found"), and the body.
struct Fetched {
  int status = 0;
  std::string statusText;
  std::string body;
  bool cut = false;  // the body was longer than kMaxDefinition
};

// Sends one GET; fails when no answer came in time.
using Getter = std::function<Result<Fetched>(const std::string& url)>;

// GETs over HTTP(S), each whole exchange within `timeout`.
Getter HTTPGetter(std::chrono::milliseconds timeout = kSourceTimeout);

// Whether a source names a local file by its form, so it is never fetched.
bool LocalPath(std::string_view source);

// A definition from a local file or, when there is no such file and the source is a keyboard
// path, from the three remote sources in order.
Result<Keyboard> Read(std::string_view source);
Result<Keyboard> Read(std::string_view source, const Hosts& hosts, const Getter& get);

}  // namespace glintry::qmk
