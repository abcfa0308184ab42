// Event names from a task and a state, as alert and run make them.
#include <gtest/gtest.h>

#include "alert/alert.h"

namespace glintry::alert {
namespace {

TEST(Name, StatesAndExitStatuses) {
  struct Case {
    std::string task, state, want;
  };
  const Case cases[] = {
      {"build", "", "build"},
      {"build", "0", "build.passed"},
      {"build", "2", "build.failed"},
      {"build", "00", "build.failed"},
      {"build", "127", "build.failed"},
      {"agent", "done", "agent.done"},
      {"x", "1a", "x.1a"},
      {"x", "-1", "x.-1"},
      {"build", "running", "build.running"},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(c.task, c.state), c.want) << c.task << " " << c.state;
}

}  // namespace
}  // namespace glintry::alert
