// End to end: the built command line reads what a real service answers over its socket and
// prints it, so a key that the service writes and the command line reads differently shows here.

#include "cli/app/on_sim.h"

namespace glintry::app {
namespace {

using namespace testing;

TEST_F(CommandLineToKeyboard, PrintsTheServicesAnswers) {
  settings::Rule rule;
  ASSERT_TRUE(
      json::Read(R"({"id":"r1","name":"Build failed","on":true,"source":"cli","event":"build.failed",)"
                 R"("keys":{"3":"#ff0000","40":"#ff0000"},"effect":"hold"})",
                 rule));
  startOnSim({rule});
  ASSERT_EQ(cli({"alert", "build.failed"}).first, 0);

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each found in the output, in this order
  } cases[] = {
      {{"focus", "start", "25"}, {"work, 2"}},
      {{"focus", "-json"}, {"\"phase\": \"work\"", "\"remaining\": "}},
      {{"timer", "10m", "tea"}, {"tea, "}},
      {{"timer", "-json"}, {"\"name\": \"tea\"", "\"length\": 600"}},
      {{"status"},
       {"on · Sim Keyboard\n", "plays: music · focus: work, 2", "timer: tea, ", "playing: Build failed\n"}},
      {{"typing", "stats"}, {"0 wpm now · 0 best today · 0 keys today\n"}},
      {{"typing", "-json"}, {"\"wpm\": 0", "\"today\": 0"}},
      {{"events"}, {"cli      build.failed", "Build failed\n"}},
      {{"events", "-json"}, {"\"Source\": \"cli\"", "\"Name\": \"build.failed\"", "\"Build failed\""}},
      {{"rules"}, {"on   Build failed", "cli build.failed · hold · 2 keys\n"}},
      {{"services"}, {"no services connected\n"}},
      {{"system", "-json"}, {"\"Memory\": ", "\"Temperature\": "}},
      {{"map"}, {"each key's LED, rows top to bottom"}},
  };
  for (const auto& c : cases) {
    auto [code, out, err] = cliOut(c.args);
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(code, 0) << what << ": " << err;
    size_t at = 0;
    for (const auto& line : c.lines) {
      size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << what << ": no " << line << " in\n" << out;
      if (found != std::string::npos) at = found + line.size();
    }
  }
}

}  // namespace
}  // namespace glintry::app
