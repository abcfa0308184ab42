// A log sink that keeps the lines, and a guard that sends the log to it for one test.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace glintry::log {

class Lines : public Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  // The lines so far, leaving none behind.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view part) {
    auto all = All();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Log lines go to `lines` (unstamped) while it lives; then to standard error again, also when an
// assertion ends the test early.
class LogTo {
 public:
  explicit LogTo(std::shared_ptr<Sink> lines) { SetSinks({std::move(lines)}, Stamp::kNone); }
  ~LogTo() { SetSinks({StderrSink()}, Stamp::kDateTime); }
  LogTo(const LogTo&) = delete;
  LogTo& operator=(const LogTo&) = delete;
};

}  // namespace glintry::log
