// End to end: the built command line sends an alert through the real socket to a real service,
// whose engine lights the rule's keys on the OpenRGB simulator.
#include "cli/app/on_sim.h"

namespace glintry::app {
namespace {

using namespace testing;

TEST_F(CommandLineToKeyboard, AlertLightsTheRulesKeys) {
  settings::Rule rule;
  rule.ID = "r1";
  rule.Name = "Build failed";
  rule.On = true;
  rule.Source = "cli";
  rule.Event = "build.failed";
  rule.Keys = {{3, "#ff0000"}, {40, "#ff0000"}};
  rule.Effect = "hold";
  startOnSim({rule});
  auto before = sim_->Devices();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before[0].colours.at(3), (rgb::Colour{255, 0, 0})) << "lit before any alert";

  auto [code, err] = cli({"alert", "build.failed"});
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(err, "build.failed: Build failed\n");
  EXPECT_TRUE(shows({3, 40}, {255, 0, 0}));
  EXPECT_EQ(app_->Eng()->Playing(), std::vector<std::string>{"Build failed"});

  // An event that no rule plays still answers, with its note.
  auto [none, noteErr] = cli({"alert", "build", "0"});
  EXPECT_EQ(none, 0);
  EXPECT_EQ(noteErr, "build.passed: no rule matches\n");
}

}  // namespace
}  // namespace glintry::app
