// Event names made from a task and its state.
#include <algorithm>

#include "alert/alert.h"

namespace glintry::alert {

std::string Name(std::string_view task, std::string_view state) {
  if (state.empty()) return std::string(task);
  if (state == "0") return std::string(task) + ".passed";
  bool digits = std::ranges::all_of(state, [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::string(task) + "." + std::string(state);
  return std::string(task) + ".failed";
}

}  // namespace glintry::alert
