// How a web-hook service crosses the wires: its kind and state as the words that came, so a word
// of another version is shown and written back unchanged.
#include "control/answers.h"

#include <gtest/gtest.h>

#include <string>

namespace glintry::control {
namespace {

TEST(ServiceStatus, WordsOfAnotherVersionReadAndWriteBackAsTheyCame) {
  for (std::string_view kind : {"github", "gitlab"}) {
    for (std::string_view state : {"connected", "asleep"}) {
      SCOPED_TRACE(std::string(kind) + " " + std::string(state));
      const std::string text = R"({"id":"a","kind":")" + std::string(kind) +
                               R"(","url":"u","secret":"s","added":"",)" + R"("state":")" +
                               std::string(state) + R"(","requireSecret":true})";
      ServiceStatus s;
      ASSERT_TRUE(json::Read(text, s));
      EXPECT_EQ(s.Kind, kind);
      EXPECT_EQ(s.State, state);
      EXPECT_EQ(json::Write(s), text);
    }
  }
  ServiceStatus s;
  EXPECT_FALSE(json::Read(R"({"state":1})", s));
}

}  // namespace
}  // namespace glintry::control
