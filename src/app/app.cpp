// The service's start-up and shut-down.
#include "app/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/times.h"
#include "base/format.h"
#include "base/log.h"
#include "base/posix.h"
#include "diag/tasks.h"
#include "settings/file.h"

namespace glintry::app {

namespace {

constexpr mode_t kKeptMode = 0600;
// How many numbered names a kept broken settings file may try within one second.
constexpr int kKeptNames = 100;

// Copies the settings file that could not be used beside it, under a name no file has yet, so
// that the next save can't take the user's rules and key maps with it. The copy's name.
Result<std::string> keepAside(const std::string& path, Clock::Wall now) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(posix::SysError("open", path, errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(posix::SysError("read", path, errno));
  const std::string stem = path + ".broken-" + FileStamp(now);
  for (int i = 1; i <= kKeptNames; ++i) {
    std::string name = i == 1 ? stem : Sprintf("%s-%d", stem, i);
    auto fd = posix::Open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeptMode);
    if (!fd && fd.error().Code() == EEXIST) continue;
    if (!fd) return Fail(fd.error());
    TRY_VOID(posix::WriteAll(fd->get(), data, name));
    TRY_VOID(posix::Fsync(fd->get(), name));
    TRY_VOID(fd->Close(name));
    return name;
  }
  return Fail(Errorf("open %s: no free name", stem));
}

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

void App::loadSettings(const std::string& path) {
  settings::Loaded loaded = settings::Load(path);
  if (loaded.error) {
    log::Printf("%v; using defaults", *loaded.error);
    newerFile_ = loaded.error->Is(settings::ErrNewer);
  } else if (!loaded.repaired.empty()) {
    log::Printf("settings this release doesn't have went back to their defaults: %s",
                joined(loaded.repaired));
  }
  if (loaded.error || !loaded.repaired.empty()) {
    auto kept = keepAside(path, std::chrono::system_clock::now());
    if (kept) {
      log::Printf("kept the settings file as it was in %s", *kept);
    } else {
      log::Printf("keeping the settings file aside: %v", kept.error());
    }
  }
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
  for (const auto& step : eng_->Steps()) ui_->EmitValue("step", step);
  ui_->EmitValue("rivals", Rivals());
}

}  // namespace glintry::app
