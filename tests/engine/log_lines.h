// A log sink that keeps the lines, for the tests that look at them.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace glintry::engine {

class Lines : public log::Sink {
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

}  // namespace glintry::engine
