// The service's method and event lists, which the window's call table, the emitting code and the
// page's generated types all read: names are unique, and an unlisted event name does not compile.
#include "app/events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/methods.h"

namespace glintry::app {
namespace {

static_assert(Listed("paused") && Listed("findStopped") && Listed("importFailed"));
static_assert(!Listed("pause") && !Listed(""), "only the list's names are events");

TEST(WireLists, EveryMethodAndEventNameIsListedOnce) {
  std::set<std::string> methods;
  size_t methodCount = 0;
  EachMethod([&](std::string_view name, auto) {
    methods.insert(std::string(name));
    ++methodCount;
  });
  EXPECT_EQ(methods.size(), methodCount);
  EXPECT_TRUE(methods.contains("Settings") && methods.contains("MarketInstalled"));

  std::set<std::string> events;
  size_t eventCount = 0;
  EachEvent([&](const auto& ev) {
    events.insert(std::string(ev.name));
    ++eventCount;
  });
  EXPECT_EQ(events.size(), eventCount);
  EXPECT_EQ(eventCount, 19u);
}

}  // namespace
}  // namespace glintry::app
