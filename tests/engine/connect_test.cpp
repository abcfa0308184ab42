// The keyboard search against the OpenRGB simulator and scripted ZSA boards: which link wins,
// which is asked, and the exact warning rows when nothing is found.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "devices_helpers.h"
#include "engine/maps.h"
#include "openrgb/sim/sim.h"
#include "zsa/usb.h"

namespace glintry::engine {
namespace {

using namespace testing;
namespace sim = openrgb::sim;

// Runs the keyboard search, detail::Connect, and checks both halves of its answer: the keyboard
// found and the step row shown to the user. The Search fixture replaces the two platform hooks,
// the USB probe and the udev rule check, with lambdas that read its members and count their calls,
// so a test sets those members and then connects. The OpenRGB side is a real connection to a
// simulated server, whose connection count and received data show whether it was asked. The two
// udev tests need neither and work on text and temporary folders.
constexpr int32_t kMouse = 6;  // a device type the search passes over

// Written out in full and not taken from detail::kUdevCommand, so a change to the command shows up
// here and in the warning rows that expect it.
const char kUdev[] =
    R"(echo 'KERNEL=="hidraw*", ATTRS{idVendor}=="3297", TAG+="uaccess"' | sudo tee /etc/udev/rules.d/50-zsa.rules && sudo udevadm control --reload-rules && sudo udevadm trigger)";

TEST(UdevCommand, IsOneLineOf170Characters) {
  EXPECT_EQ(detail::kUdevCommand, kUdev);
  EXPECT_EQ(detail::kUdevCommand.size(), 170u);
  EXPECT_EQ(detail::kUdevCommand.find('\n'), std::string_view::npos);
}

TEST(UdevRule, MissingUnlessARulesFileNamesZSAsVendor) {
  // The process id keeps test runs at the same time apart, and the first remove_all clears
  // leftovers of an earlier run that had the same id.
  const auto dir = std::filesystem::temp_directory_path() / ("glintry-udev-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  // The last folder is never created: a folder that doesn't exist must be passed over, not end the
  // check.
  const std::vector<std::filesystem::path> folders = {dir / "a", dir / "b", dir / "absent"};
  EXPECT_TRUE(detail::RuleMissingIn(folders));

  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next check reads it.
  std::ofstream(dir / "a" / "70-other.rules") << "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1234\"\n";
  // The vendor id in a file that udev does not read as rules does not count.
  std::ofstream(dir / "b" / "50-zsa.rules.bak") << "ATTRS{idVendor}==\"3297\"\n";
  EXPECT_TRUE(detail::RuleMissingIn(folders));

  std::ofstream(dir / "b" / "50-zsa.rules") << std::string(detail::kUdevCommand.substr(6, 63)) << "\n";
  // One matching file is enough, although folder a still holds just the rule for another vendor.
  EXPECT_FALSE(detail::RuleMissingIn(folders));
  std::filesystem::remove_all(dir);
}

// The search with the USB probe and the rule check scripted.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads the members at the time of the call, so a test may change the name, version, error or
    // script between two searches.
    detail::openZSA = [this]() -> Result<std::unique_ptr<zsa::Board>> {
      ++probes_;
      if (zsaName_.empty()) return Fail(zsaError_);
      return scriptedBoard(script_, zsaName_, zsaVersion_);
    };
    detail::zsaRuleMissing = [this] {
      ++ruleChecks_;
      return ruleMissing_;
    };
  }

  // A server whose only device is a keyboard of 104 keys named `name`.
  std::unique_ptr<sim::Server> serve(std::vector<sim::DeviceSpec> devices) {
    auto s = sim::Server::Start(std::move(devices));
    // The message is only built when the check fails, so error() isn't asked of a good result.
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }

  // An empty keyboard setting lets the search use both links; "zsa" or "openrgb" limits it to one.
  // An empty address stands for the default one.
  settings::Equaliser with(std::string keyboard, std::string addr) {
    auto s = defaultEqualiser();
    s.Keyboard = std::move(keyboard);
    s.OpenRGB = std::move(addr);
    return s;
  }

  // Built before SetUp runs, so it saves the real hooks, and puts them back at the end; the
  // scripted ones hold this fixture's pointer and mustn't outlive it.
  PlatformGuard guard_;
  // Shared with the stream inside the board, which lets a test see what was written and whether it
  // was closed after the board has been handed over.
  std::shared_ptr<zsa::testing::Script> script_ = std::make_shared<zsa::testing::Script>();
  // Empty means no board on USB: the probe then fails with zsaError_.
  std::string zsaName_;
  // Without a value the firmware gives no answer to the version question.
  std::optional<uint8_t> zsaVersion_ = 6;
  // The wording matters: plain error texts are enough to choose between the "not found" and "no
  // permission" rows in WarningRows.
  Error zsaError_ = Error("no ZSA keyboard found");
  bool ruleMissing_ = false;
  int probes_ = 0;
  int ruleChecks_ = 0;
};

TEST_F(Search, ZSABoardWinsAndTheServerIsNotDialled) {
  auto srv = serve({sim::Keyboard104("Sim Keyboard")});
  zsaName_ = "Moonlander Mark I";
  auto [f, step] = detail::Connect(with("", srv->Addr()));
  ASSERT_TRUE(f.kb);
  EXPECT_EQ(f.name, "Moonlander Mark I");
  EXPECT_EQ(f.via, engine::Via::USB);
  EXPECT_EQ(f.speed, "7 LEDs a packet");
  EXPECT_EQ(f.proto, 6);
  EXPECT_EQ(f.ctl, nullptr);
  EXPECT_EQ(step,
            (engine::Step{.ID = "keyboard", .State = engine::Done, .Detail = "Moonlander Mark I · USB"}));
  EXPECT_EQ(detail::LEDCount(f), 72);
  // No open connection and no data received: the second check also catches a link that was opened,
  // used and dropped again.
  EXPECT_EQ(srv->Connections(), 0);
  EXPECT_TRUE(srv->Received().empty());
  // The engine's keyboard is the board: colours reach the stream, abilities are offered.
  EXPECT_NE(dynamic_cast<KeyReporter*>(f.kb.get()), nullptr);
  // The abilities are found by dynamic_cast, so whatever object the search returns has to
  // implement these interfaces itself.
  EXPECT_NE(dynamic_cast<LossReporter*>(f.kb.get()), nullptr);
  EXPECT_NE(dynamic_cast<Releaser*>(f.kb.get()), nullptr);
  ASSERT_NE(dynamic_cast<rgb::Flusher*>(f.kb.get()), nullptr);
  // Opening the board may already have written to the stream, so the test looks for growth and not
  // for a first write.
  const size_t before = script_->Written().size();
  ASSERT_TRUE(f.kb->Set(3, {1, 2, 3}));
  // Checked after the flush, so it doesn't matter whether Set writes at once or waits.
  ASSERT_TRUE(dynamic_cast<rgb::Flusher*>(f.kb.get())->Flush());
  EXPECT_GT(script_->Written().size(), before);
  ASSERT_TRUE(f.kb->Close());
  EXPECT_TRUE(script_->Closed());
}

TEST_F(Search, SpeedFollowsTheFirmwaresProtocol) {
  // Protocol 5 and a firmware that doesn't answer, recorded as 0, send one LED a packet; 6 and 7
  // send seven.
  const struct {
    std::optional<uint8_t> version;
    int64_t proto;
    const char* speed;
  } cases[] = {{5, 5, "1 LED a packet"},
               {6, 6, "7 LEDs a packet"},
               {7, 7, "7 LEDs a packet"},
               {std::nullopt, 0, "1 LED a packet"}};
  for (const auto& c : cases) {
    // A fresh script for each case: the last one has been closed and told a version, while the
    // case without an answer needs one that was told none.
    script_ = std::make_shared<zsa::testing::Script>();
    zsaName_ = "Voyager";
    zsaVersion_ = c.version;
    auto [f, step] = detail::Connect(with("zsa", ""));
    ASSERT_TRUE(f.kb);
    EXPECT_EQ(f.proto, c.proto);
    EXPECT_EQ(f.speed, c.speed);
    EXPECT_EQ(detail::LEDCount(f), 52);
    (void)f.kb->Close();
  }
}

TEST_F(Search, OpenRGBKeyboardWhenNoBoardIsOnUSB) {
  // The mouse comes first, so the search has to choose by device type and not take the first
  // device.
  auto srv = serve({sim::Plain(kMouse, "Some Mouse", 3), sim::Keyboard104("Sim Keyboard")});
  auto [f, step] = detail::Connect(with("", srv->Addr()));
  ASSERT_TRUE(f.kb);
  EXPECT_EQ(probes_, 1);
  EXPECT_EQ(f.name, "Sim Keyboard");
  EXPECT_EQ(f.via, engine::Via::OpenRGB);
  // Speed and protocol describe the USB link alone; over OpenRGB they stay empty and 0.
  EXPECT_EQ(f.speed, "");
  EXPECT_EQ(f.proto, 0);
  ASSERT_NE(f.ctl, nullptr);
  EXPECT_EQ(f.ctl->Name, "Sim Keyboard");
  EXPECT_EQ(detail::LEDCount(f), static_cast<int64_t>(f.ctl->LEDs.size()));
  EXPECT_EQ(step,
            (engine::Step{.ID = "keyboard", .State = engine::Done, .Detail = "Sim Keyboard · OpenRGB"}));
  EXPECT_NE(dynamic_cast<AllSetter*>(f.kb.get()), nullptr);
  EXPECT_NE(dynamic_cast<LossReporter*>(f.kb.get()), nullptr);
  // This link sets all keys at once and reports its loss, but offers no key presses, unlike the
  // board on USB.
  EXPECT_EQ(dynamic_cast<KeyReporter*>(f.kb.get()), nullptr);
  ASSERT_TRUE(f.kb->Close());
  // Waits for the count instead of reading it, as the server notices the hang-up in its own time.
  EXPECT_TRUE(srv->WaitConnections(0));
}

TEST_F(Search, KeyboardSettingLimitsTheLinksAsked) {
  auto srv = serve({sim::Keyboard104("Sim Keyboard")});
  // A board is there to be found, so probes_ staying at 0 shows that "openrgb" doesn't look at
  // USB.
  zsaName_ = "Moonlander Mark I";
  {
    auto [f, step] = detail::Connect(with("openrgb", srv->Addr()));
    EXPECT_EQ(probes_, 0);
    EXPECT_EQ(f.via, engine::Via::OpenRGB);
    if (f.kb) (void)f.kb->Close();
  }
  ASSERT_TRUE(srv->WaitConnections(0));
  // Without this the first search's traffic would look as if the "zsa" search had asked the
  // server.
  srv->ClearReceived();
  zsaName_.clear();
  {
    auto [f, step] = detail::Connect(with("zsa", srv->Addr()));
    // The count runs over both searches; the first added none.
    EXPECT_EQ(probes_, 1);
    EXPECT_FALSE(f.kb);
    EXPECT_EQ(step.Detail, "No ZSA board on USB.");
  }
  EXPECT_EQ(srv->Connections(), 0);
  EXPECT_TRUE(srv->Received().empty());
}

TEST_F(Search, ServerWithoutKeyboardReadsAsNotRunningAndIsHungUp) {
  auto srv = serve({sim::Plain(kMouse, "Some Mouse", 3)});
  // The same failure reads differently: the hint to start OpenRGB appears when it is the only link
  // asked for.
  for (const std::string k : {"openrgb", ""}) {
    auto [f, step] = detail::Connect(with(k, srv->Addr()));
    EXPECT_FALSE(f.kb);
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.via, engine::Via::None);
    EXPECT_EQ(f.ctl, nullptr);
    EXPECT_EQ(step.State, engine::Warning);
    EXPECT_GT(srv->Received().size(), 0u) << k;  // it was asked
    EXPECT_TRUE(srv->WaitConnections(0)) << k;   // and hung up
    srv->ClearReceived();
    if (k == "openrgb") {
      EXPECT_EQ(step, (engine::Step{.ID = "keyboard",
                                    .State = engine::Warning,
                                    .Detail = "OpenRGB not running.",
                                    .Fix = "Start OpenRGB with its SDK server on."}));
    } else {
      EXPECT_EQ(step, (engine::Step{.ID = "keyboard",
                                    .State = engine::Warning,
                                    .Detail = "No ZSA board on USB; OpenRGB not running."}));
    }
  }
}

TEST_F(Search, WarningRows) {
  // A port nobody listens on: bind one and let it go.
  std::string dead;
  {
    auto srv = serve({});
    dead = srv->Addr();
  }
  const std::string udevError =
      "opening Moonlander: no permission to use /dev/hidraw3: install ZSA's udev rule x in y, then replug";
  // With the permission error the row already gives the cause, so the rule check isn't run and its
  // answer changes nothing. When no board is found, the check runs once and decides whether the
  // udev hint is added. With "openrgb" it isn't run, as USB plays no part.
  const struct {
    std::string keyboard;
    std::string zsaError;
    bool ruleMissing;
    engine::Step want;
    int ruleChecks;
  } cases[] = {
      {"",
       udevError,
       true,
       {.ID = "keyboard",
        .State = engine::Warning,
        .Detail = "No permission to open the keyboard.",
        .Fix = "Add ZSA's udev rule, then replug the keyboard:",
        .Command = kUdev},
       0},
      {"zsa",
       udevError,
       false,
       {.ID = "keyboard",
        .State = engine::Warning,
        .Detail = "No permission to open the keyboard.",
        .Fix = "Add ZSA's udev rule, then replug the keyboard:",
        .Command = kUdev},
       0},
      {"zsa",
       "no ZSA keyboard found",
       false,
       {.ID = "keyboard", .State = engine::Warning, .Detail = "No ZSA board on USB."},
       1},
      {"zsa",
       "no ZSA keyboard found",
       true,
       {.ID = "keyboard",
        .State = engine::Warning,
        .Detail = "No ZSA board on USB.",
        .Fix = "Linux needs ZSA's udev rule:",
        .Command = kUdev},
       1},
      {"openrgb",
       "",
       true,
       {.ID = "keyboard",
        .State = engine::Warning,
        .Detail = "OpenRGB not running.",
        .Fix = "Start OpenRGB with its SDK server on."},
       0},
      {"",
       "no ZSA keyboard found",
       false,
       {.ID = "keyboard", .State = engine::Warning, .Detail = "No ZSA board on USB; OpenRGB not running."},
       1},
      {"",
       "no ZSA keyboard found",
       true,
       {.ID = "keyboard",
        .State = engine::Warning,
        .Detail = "No ZSA board on USB; OpenRGB not running.",
        .Fix = "Linux needs ZSA's udev rule:",
        .Command = kUdev},
       1},
  };
  for (const auto& c : cases) {
    zsaError_ = Error(c.zsaError);
    ruleMissing_ = c.ruleMissing;
    // Reset for each case, since the fixture and its counters live through the whole loop.
    ruleChecks_ = 0;
    auto [f, step] = detail::Connect(with(c.keyboard, dead));
    EXPECT_FALSE(f.kb);
    EXPECT_EQ(step, c.want) << c.keyboard << " / " << c.zsaError;
    EXPECT_EQ(ruleChecks_, c.ruleChecks) << c.keyboard << " / " << c.zsaError;
  }
}

TEST_F(Search, InstalledRuleAsksForAReplugNotForTheRule) {
  std::string dead;
  {
    auto srv = serve({});
    dead = srv->Addr();
  }
  // As zsa::Open words it when a rule is installed but the board still refuses.
  zsaError_ = Errorf("opening Moonlander: %w",
                     zsa::OpenFailure("/dev/hidraw3", EACCES, "",
                                      std::filesystem::path("/usr/lib/udev/rules.d/70-x.rules")));
  ruleMissing_ = false;
  // Both settings give the same row: a board that refuses to open outweighs the OpenRGB server
  // that isn't running. The row carries no command, as there is nothing left to install.
  for (const std::string keyboard : {"", "zsa"}) {
    auto [f, step] = detail::Connect(with(keyboard, dead));
    EXPECT_FALSE(f.kb);
    EXPECT_EQ(step,
              (engine::Step{.ID = "keyboard",
                            .State = engine::Warning,
                            .Detail = "No permission to open the keyboard.",
                            .Fix = "ZSA's udev rule is installed: replug the keyboard, logged in at the "
                                   "computer itself."}))
        << keyboard;
  }
}

TEST_F(Search, DialsTheDefaultAddressWhenNoneIsSet) {
  auto srv = sim::Server::Start({sim::Keyboard104("Default Port Keyboard")}, {.port = 6742});
  // Another program, such as a running OpenRGB, may hold the default port; that says nothing about
  // the search, so the test is skipped.
  if (!srv) GTEST_SKIP() << "port 6742 is taken: " << srv.error().Message();
  auto [f, step] = detail::Connect(with("openrgb", ""));
  ASSERT_TRUE(f.kb) << step.Detail;
  EXPECT_EQ(f.name, "Default Port Keyboard");
  (void)f.kb->Close();
}

}  // namespace
}  // namespace glintry::engine
