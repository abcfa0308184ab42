// The service's operations for the agent hooks, the command-line link and the rival programs, in a
// temporary home and prefix with real files.
#include "agents/agents.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

class AgentOpsTest : public ServiceTest {
 protected:
  AgentOpsTest() {
    fs::create_directories(home());
    fs::create_directories(procRoot());
  }

  fs::path home() const { return home_ / "home"; }
  fs::path procRoot() const { return home_ / "proc"; }
  install::Folders folders() const {
    return {(home_ / "usr/bin").string(), (home_ / "usr/local/bin").string()};
  }

  // A started service whose link folders and process list lie in the temporary folder.
  App& startHere() {
    return start([this](Options& o) {
      o.cliFolders = folders();
      o.procRoot = procRoot().string();
    });
  }

  Env homeEnv_{"HOME", (home_ / "home").string()};
  Env claudeDir_{"CLAUDE_CONFIG_DIR", ""};
};

TEST_F(AgentOpsTest, SetsUpAndRemovesAToolsHookAndAnswersTheFreshList) {
  App& a = make();
  auto env = a.agentEnv();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->Home, home().string());
  EXPECT_EQ(fs::path(env->CLI).filename(), "glintry-pro-cli");
  EXPECT_EQ(fs::path(env->CLI).parent_path(), fs::canonical("/proc/self/exe").parent_path())
      << "the program beside this executable";

  auto before = a.Agents();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 6u);
  EXPECT_FALSE((*before)[0].SetUp);

  auto after = a.SetUpAgent("claude");
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_TRUE((*after)[0].SetUp);
  EXPECT_NE(ReadFile(home() / ".claude/settings.json").find(env->CLI + " alert -q agent done"),
            std::string::npos);

  after = a.RemoveAgent("claude");
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_FALSE((*after)[0].SetUp);
  EXPECT_EQ(ReadFile(home() / ".claude/settings.json"), "{}\n");

  for (auto call : {&App::SetUpAgent, &App::RemoveAgent}) {
    auto refused = (a.*call)("windsurf");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "glintry doesn't know an agent called windsurf");
  }
}

TEST_F(AgentOpsTest, InstallsAndRemovesTheCommandLineLink) {
  App& a = startHere();
  const install::Folders f = folders();
  fs::create_directories(f.system);
  Env path{"PATH", f.system};
  EXPECT_EQ(a.CLIStatus(), (install::Status{.Dir = f.system, .OnPath = true}));

  const std::string cli = a.agentEnv()->CLI;
  auto refused = a.InstallCLI();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "the command-line program isn't beside the app: stat " + cli + ": no such file or directory");

  // The program beside this test's executable, for as long as the test runs.
  struct Beside {
    fs::path at;
    ~Beside() { fs::remove(at); }
  } beside{cli};
  WriteFile(cli, "#!/bin/sh\n");
  auto installed = a.InstallCLI();
  ASSERT_TRUE(installed) << installed.error().Message();
  EXPECT_EQ(*installed, (install::Status{.Installed = true, .Dir = f.system, .OnPath = true}));
  EXPECT_EQ(fs::read_symlink(fs::path(f.system) / "glintry-pro"), cli);

  auto removed = a.RemoveCLI();
  ASSERT_TRUE(removed) << removed.error().Message();
  EXPECT_FALSE(removed->Installed);
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(f.system) / "glintry-pro")));
}

TEST_F(AgentOpsTest, TheRivalWatchKeepsLogsAndSendsTheList) {
  // A process the kernel shows with a cut command name, and the same program twice.
  for (const auto& [pid, comm, cmdline] :
       {std::tuple{"40", "keymapp\n", std::string("/opt/Keymapp/keymapp\0", 21)},
        std::tuple{"41", "OpenRGB\n", std::string("OpenRGB\0--server\0", 17)},
        std::tuple{"42", "keymapp\n", std::string()}}) {
    writeFile(procRoot() / pid / "comm", comm);
    writeFile(procRoot() / pid / "cmdline", cmdline);
  }
  App& a = startHere();
  ASSERT_TRUE(settled());
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (a.Rivals().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const auto rivals = a.Rivals();
  ASSERT_EQ(rivals.size(), 2u) << "the keyboard is a USB board, so OpenRGB is a rival";
  EXPECT_EQ(rivals[0].Name, "Keymapp");
  EXPECT_EQ(rivals[1].Name, "OpenRGB");
  EXPECT_TRUE(lines_->Has("glintry-pro: Keymapp is running too; it can change the keys' colours"));
  EXPECT_TRUE(lines_->Has("glintry-pro: OpenRGB is running too; it can change the keys' colours"));

  // Found before the page loaded, the list reaches it when it loads.
  a.PageLoaded();
  auto sent = shell_->WaitFor("rivals", 1s);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->value, json::Write(rivals));
}

// Before the keyboard is found (at start, or while it reconnects) the OpenRGB server is the
// application's own link when the settings drive the keyboard through OpenRGB; otherwise it is a
// rival like any other.
TEST_F(AgentOpsTest, OpenRGBIsNoRivalWhileTheSettingsDriveTheKeyboardThroughIt) {
  for (const auto& [pid, comm] : {std::pair{"50", "keymapp\n"}, std::pair{"51", "openrgb\n"}}) {
    writeFile(procRoot() / pid / "comm", comm);
    writeFile(procRoot() / pid / "cmdline", "");
  }
  struct Case {
    std::string link;
    std::vector<std::string> rivals;
  } cases[] = {
      {"openrgb", {"Keymapp"}},
      {"", {"Keymapp", "OpenRGB"}},
      {"zsa", {"Keymapp", "OpenRGB"}},
  };
  // No keyboard answers: the search goes on.
  devices_ = [](engine::Engine& e) {
    e.SetConnect([](const settings::Equaliser&) {
      return std::pair{engine::Found{}, engine::Step{.ID = "keyboard", .State = engine::Warning}};
    });
    e.SetCapture([](const std::string&, engine::SampleFn) -> Result<std::shared_ptr<engine::AudioSource>> {
      return std::make_shared<engine::Silence>();
    });
  };
  for (const auto& c : cases) {
    settings::Settings s = settings::Default();
    s.Equaliser.Keyboard = c.link;
    ASSERT_TRUE(settings::Save(settingsFile().string(), s));
    App& a = startHere();
    ASSERT_TRUE(settled());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (a.Rivals().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    std::vector<std::string> names;
    for (const auto& r : a.Rivals()) names.push_back(r.Name);
    EXPECT_EQ(names, c.rivals) << "keyboard link " << ::testing::PrintToString(c.link);
    EXPECT_FALSE(a.Eng()->Devices().Keyboard) << "not connected";
  }
}

}  // namespace
}  // namespace glintry::app::testing
