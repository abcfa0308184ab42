// End to end: the official MCP client drives glintry-pro-cli mcp, whose tools reach a real
// service through its socket and light the OpenRGB simulator.
#include "cli/app/on_sim.h"
#include "cli/mcp_client.h"

namespace glintry::app {
namespace {

using namespace testing;

TEST_F(CommandLineToKeyboard, MCPClientDrivesTheKeyboard) {
  auto script = glintry::testing::MCPClientScript();
  if (!script) GTEST_SKIP() << "GLINTRY_MCP_CLIENT is not set: the cli_app_mcp_sdk test runs this with node";
  startOnSim({});
  auto report = glintry::testing::RunMCPClient(*script, GLINTRY_CLI_PATH, home_.path());
  ASSERT_TRUE(report);
  const auto& calls = (*report)["calls"];
  using glintry::testing::ToolText;

  // light_keys esc red: the answer names the key's LED, and the keyboard showed red there until
  // clear_keys put everything out.
  EXPECT_EQ(ToolText(calls["light_keys"]), R"({"leds":[0]})");
  EXPECT_FALSE(calls["light_keys"].contains("isError"));
  auto status = nlohmann::json::parse(ToolText(calls["status"]), nullptr, false);
  ASSERT_TRUE(status.is_object()) << ToolText(calls["status"]);
  EXPECT_EQ(status["keyboard"], "Sim Keyboard");
  EXPECT_EQ(status["playing"], nlohmann::json::array({"light esc"})) << status.dump();
  EXPECT_EQ(ToolText(calls["alert"]), "null");
  auto focus = nlohmann::json::parse(ToolText(calls["focus"]), nullptr, false);
  EXPECT_EQ(focus, nlohmann::json({{"phase", ""}, {"remaining", 0}, {"length", 0}}))
      << ToolText(calls["focus"]);
  EXPECT_EQ(ToolText(calls["clear_keys"]), "done");
  EXPECT_TRUE(app_->Eng()->Playing().empty());
  EXPECT_EQ((*report)["ping"], nlohmann::json::object());
  EXPECT_EQ((*report)["unknownTool"]["code"], -32602);
}

}  // namespace
}  // namespace glintry::app
