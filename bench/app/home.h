// What the service's benchmarks share: a log that drops its lines and a home of temporary XDG
// folders, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/log.h"

namespace glintry::bench {

namespace fs = std::filesystem;

// Drops the log: a benchmark's lines would only count as writes.
class Quiet : public log::Sink {
 public:
  void Write(std::string_view) override {}
};

// A home of its own for the benchmark's files.
class Home {
 public:
  Home() {
    std::string pattern = (fs::temp_directory_path() / "glintry-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
    log::SetSinks({std::make_shared<Quiet>()}, log::Stamp::kNone);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path settingsFile() const { return path_ / "config" / "glintry-pro" / "settings.json"; }

 private:
  fs::path path_;
};

}  // namespace glintry::bench
