// The service's start-up and shut-down.
#include "app/app.h"

#include <filesystem>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/keep_aside.h"
#include "base/log.h"
#include "base/posix.h"
#include "diag/tasks.h"
#include "settings/file.h"

namespace glintry::app {

namespace {

// A save takes well under this; a temporary file older than this was left by a killed save.
constexpr auto kStaleTemporary = std::chrono::minutes(1);

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

App::App(Options opts) : opts_(std::move(opts)), clock_(opts_.clock ? *opts_.clock : Clock::System()) {
  ui_ = std::make_shared<ShellDesktop>(opts_.shell, shown_);
}

App::~App() {
  if (auto st = ServiceShutdown(); !st) log::Printf("%v", st.error());
}

void App::keepBroken(std::string_view what, const std::string& path, size_t maxSize) {
  auto kept = KeepAside(path, maxSize, std::chrono::system_clock::now());
  if (kept) {
    log::Printf("kept the %s as it was in %s", what, *kept);
  } else {
    log::Printf("keeping the %s aside: %v", what, kept.error());
  }
}

void App::removeStaleTemporaries(const std::string& settingsPath) {
  const std::filesystem::path folder = std::filesystem::path(settingsPath).parent_path();
  // Every file the service and the command-line program replace there; settings.json's own go
  // with its loading.
  for (const char* name : {"history.json", "typing.json", "market.json", "hooks.json", "market-token"})
    RemoveStaleTemporaries(folder / name, kStaleTemporary);
}

void App::loadSettings(const std::string& path) {
  settings::Loaded loaded = settings::Load(path);
  if (loaded.error) {
    log::Printf("%v; using defaults", *loaded.error);
    newerFile_ = loaded.error->Is(settings::ErrNewer);
  } else if (!loaded.repaired.empty()) {
    log::Printf("settings this release doesn't have went back to their defaults: %s",
                joined(loaded.repaired));
  }
  if (loaded.error || !loaded.repaired.empty()) keepBroken("settings file", path, settings::kMaxFileSize);
  settings::Settings s = std::move(loaded.settings);
  if (s.Surprise) {
    s = s.Surprised();
    if (auto saved = settings::Save(path, s); !saved)
      log::Printf("saving the surprise theme: %v", saved.error());
  }
  saved_.Put(std::move(s));
}

Status App::ServiceStartup() {
  if (started_) return {};
  std::string path = TRY(settings::Path());
  saved_.SetPath(path);
  removeStaleTemporaries(path);
  loadSettings(path);
  settings::Settings s = saved_.Get();

  reporter_ = std::make_shared<Reporter>(ui_, [this] { trayChanged(); });
  eng_ = std::make_unique<engine::Engine>(s.Keyboard(), reporter_, clock_);
  if (opts_.devices) opts_.devices(*eng_);
  if (auto pushed = push(s); !pushed) log::Printf("%v", pushed.error());

  loadTyping();
  hist_.path = (std::filesystem::path(path).parent_path() / "history.json").string();
  loadHistory();
  checkUpdates_.store(s.CheckUpdates);
  runs_ = diag::BeginRun(opts_.version, opts_.log);
  startServices();
  started_ = true;
  openControl();

  auto ran = std::make_shared<std::promise<void>>();
  ran_ = ran->get_future();
  spawn("frame loop", [this, ran](std::stop_token stop) {
    eng_->Run(stop);
    ran->set_value();
  });
  spawn("focus watch", [this](std::stop_token stop) { watchFocus(stop); });
  spawn("typing watch", [this](std::stop_token stop) { watchTyping(stop); });
  spawn("connection steps", [this](std::stop_token) { start(); });
  spawn("connection restarts", [this](std::stop_token stop) { watchRestarts(stop); });
  spawn("rival programs", [this](std::stop_token stop) { watchRivals(stop); });
  spawn("release check", [this](std::stop_token stop) { watchUpdates(stop); });
  startWatches();
  return {};
}

Status App::ServiceShutdown() {
  if (!started_ || ended_) return {};
  ended_ = true;
  stop_.request_stop();
  // Every request ends and every connection's task is joined before the engine goes.
  control_.reset();
  stopServices();
  // A market try puts the keyboard back before the engine goes; install counts end within 3 s.
  endMarket();
  if (ran_.valid() && ran_.wait_for(kFrameLoopWait) != std::future_status::ready) {
    log::Printf("the keyboard didn't finish in time");
  }
  saveTyping();
  // A keyboard is never left in find-keys mode.
  eng_->FindStop();
  eng_->Quit();
  // Quit has ended whatever held the frame loop; no task may outlive the engine it uses.
  tasks_.clear();
  if (runs_) runs_->End();
  return {};
}

void App::spawn(std::string name, std::function<void(std::stop_token)> task) {
  tasks_.emplace_back([name = std::move(name), task = std::move(task), stop = stop_.get_token()] {
    diag::Task named(name);
    task(stop);
  });
}

void App::start() {
  if (auto st = eng_->Start(); !st) log::Printf("%v", st.error());
}

void App::Quit() { opts_.shell->Quit(); }

void App::PageLoaded() {
  shown_.store(true);
  if (!eng_) return;
  // A reloaded page has lost its find-keys dialog; the keyboard must not stay in that mode.
  eng_->FindStop();
  for (const auto& step : eng_->Steps()) ui_->EmitValue(events::kStep, step);
  ui_->EmitValue(events::kRivals, Rivals());
}

}  // namespace glintry::app
