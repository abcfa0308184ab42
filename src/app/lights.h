// The ids of the rules that the control command `light` has lit, so that one `clear` can put them
// all out. Bounded: past the limit the oldest id is dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace glintry::app {

class Lights {
 public:
  static constexpr size_t kMax = 256;

  void Add(const std::string& id) {
    std::lock_guard lock(mu_);
    if (auto it = std::find(ids_.begin(), ids_.end(), id); it != ids_.end()) ids_.erase(it);
    ids_.push_back(id);
    if (ids_.size() > kMax) ids_.pop_front();
  }

  // Every id, oldest first, leaving none.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out(ids_.begin(), ids_.end());
    ids_.clear();
    return out;
  }

 private:
  std::mutex mu_;  // a leaf
  std::deque<std::string> ids_;
};

}  // namespace glintry::app
