// The control commands' tests share this: a started service on the OpenRGB simulator, reached
// through its real socket, and the request lines it answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/support.h"
#include "base/json.h"
#include "control/client.h"
#include "openrgb/sim/sim.h"
#include "settings/file.h"

namespace glintry::app::testing {

namespace sim = openrgb::sim;

using Lines = std::vector<std::string>;

class ControlTest : public ServiceTest {
 protected:
  // A started service whose keyboard is the simulator's, with `rules`; its page has loaded unless
  // `loaded` is false.
  App& startOnSim(std::vector<settings::Rule> rules = {}, bool loaded = true) {
    auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
    EXPECT_TRUE(srv) << srv.error().Message();
    sim_ = std::move(*srv);
    settings::Settings s = settings::Default();
    s.Equaliser.OpenRGB = sim_->Addr();
    s.Alerts = std::move(rules);
    if (startWith_) startWith_(s);
    EXPECT_TRUE(settings::Save(settingsFile().string(), s));
    shell_ = std::make_shared<HeadlessShell>();
    app_ = std::make_unique<App>(Options{.shell = shell_, .devices = [this](engine::Engine& e) {
                                           if (systemAudio_) return;
                                           e.SetCapture([](const std::string&, engine::SampleFn) {
                                             return Result<std::shared_ptr<engine::AudioSource>>(
                                                 std::make_shared<engine::Silence>());
                                           });
                                         }});
    EXPECT_TRUE(app_->ServiceStartup());
    EXPECT_TRUE(settled());
    if (loaded) app_->PageLoaded();
    return *app_;
  }

  std::string socket() const { return (home_ / "run" / "glintry-pro.sock").string(); }
  Lines call(std::string_view request) {
    return control::testing::Call(socket(), std::string(request) + "\n");
  }

  // The `data` of the one answer line.
  json::Value data(std::string_view request) {
    Lines lines = call(request);
    EXPECT_EQ(lines.size(), 1u) << request;
    if (lines.size() != 1) return {};
    auto v = json::Parse(lines[0]);
    EXPECT_TRUE(v) << lines[0];
    const json::Value* d = v ? v->Find("data") : nullptr;
    EXPECT_NE(d, nullptr) << lines[0];
    return d ? *d : json::Value{};
  }

  std::string plays() { return app_->Settings().Plays; }

  std::unique_ptr<sim::Server> sim_;
  // Set before startOnSim: changes the settings the service starts with.
  std::function<void(settings::Settings&)> startWith_;
  // Set before startOnSim: the engine listens through the sound server, as the program does,
  // instead of to the silent source.
  bool systemAudio_ = false;
};

inline std::string errorLine(std::string_view message) {
  return json::Write(control::Response{{}, std::string(message)});
}

}  // namespace glintry::app::testing
