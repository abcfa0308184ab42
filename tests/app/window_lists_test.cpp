// The window's scene catalogue and its last-crash offer, called through the service's method table
// as the page calls them.
#include "ambient/catalogue.h"
#include "app/dispatch.h"
#include "base/json.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

TEST_F(ServiceTest, AmbientScenesListsTheCatalogueWithDefaultColours) {
  App& a = start();
  Dispatcher d = Bind(a);
  auto answer = d.Call("AmbientScenes", "[]");
  ASSERT_TRUE(answer && *answer);
  const std::string& text = **answer;
  EXPECT_TRUE(text.starts_with(
      R"([{"id":"rain","name":"Rain","clock":false,"about":"drops fall down the columns and splash along the bottom row",)"
      R"("colours":[{"role":"Drops","default":"#4aa3ff"},{"role":"Trails","default":"#1d5c99"},)"
      R"({"role":"Splashes","default":"#7fe3d6"},{"role":"Sky","default":"#0a1a33"}]},{"id":"zen",)"))
      << text.substr(0, 400);

  std::vector<ambient::Info> scenes;
  ASSERT_TRUE(json::Read(text, scenes));
  ASSERT_EQ(scenes.size(), ambient::All().size());
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(scenes[i].ID);
    EXPECT_EQ(scenes[i].ID, ambient::All()[i].ID);
    EXPECT_EQ(scenes[i].Clock, ambient::All()[i].Clock);
    const auto& roles = ambient::Roles().at(scenes[i].ID);
    const auto& colours = ambient::Palettes().at(scenes[i].ID);
    ASSERT_EQ(scenes[i].Colours.size(), colours.size());
    for (size_t j = 0; j < colours.size(); ++j) {
      EXPECT_EQ(scenes[i].Colours[j], (ambient::Swatch{roles[j], colours[j]}));
    }
  }
  EXPECT_TRUE(std::any_of(scenes.begin(), scenes.end(), [](const ambient::Info& s) { return s.Clock; }));
  // Each call is a list of its own: nothing a caller did to one answer shows in the next.
  EXPECT_EQ(**d.Call("AmbientScenes", "[]"), text);
  EXPECT_TRUE(ambient::All().front().Colours.empty());
}

// The window is offered the crash of an earlier run until it dismisses it, across starts; without
// a log folder there is nothing to offer and dismissing succeeds.
TEST_F(ServiceTest, LastCrashIsOfferedUntilForgotten) {
  const fs::path dir = logFile().parent_path();
  writeFile(dir / "running", " 1.2.2\n");
  writeFile(dir / "crash.out", "goroutine dump follows\n  fatal error: out of memory\nmore\n");
  {
    App& a = start();
    Dispatcher d = Bind(a);
    auto seen = d.Call("LastCrash", "[]");
    ASSERT_TRUE(seen && *seen);
    auto fields = json::Parse(**seen);
    ASSERT_TRUE(fields);
    EXPECT_EQ(**seen, R"({"at":")" + fields->Find("at")->text +
                          R"(","version":"1.2.2","error":"fatal error: out of memory"})");
    EXPECT_FALSE(fields->Find("at")->text.empty());
    ASSERT_TRUE(a.ServiceShutdown());
  }
  // A clean run in between keeps the crash on offer.
  {
    App& a = start();
    Dispatcher d = Bind(a);
    EXPECT_NE(**d.Call("LastCrash", "[]"), "null");
    auto forgot = d.Call("ForgetCrash", "[]");
    ASSERT_TRUE(forgot) << forgot.error().Message();
    EXPECT_FALSE(*forgot);
    EXPECT_EQ(**d.Call("LastCrash", "[]"), "null");
    EXPECT_FALSE(fs::exists(dir / "crash.json"));
    ASSERT_TRUE(a.ServiceShutdown());
  }
  relog();
  App& a = start();
  EXPECT_EQ(**Bind(a).Call("LastCrash", "[]"), "null");
  EXPECT_FALSE(lines_->Has("the last run crashed"));
}

TEST_F(ServiceTest, WithoutCrashBookkeepingThereIsNoCrashAndForgettingSucceeds) {
  App& a = start([](Options& o) { o.log = {}; });
  Dispatcher d = Bind(a);
  EXPECT_EQ(**d.Call("LastCrash", "[]"), "null");
  auto forgot = d.Call("ForgetCrash", "[]");
  ASSERT_TRUE(forgot) << forgot.error().Message();
  EXPECT_FALSE(fs::exists(logFile().parent_path() / "crash.json"));
}

}  // namespace
}  // namespace glintry::app::testing
