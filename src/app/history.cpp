// The alert road and the alert history: every alert event played, recorded, saved and announced.
#include <cerrno>

#include "app/app.h"
#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/posix.h"

namespace glintry::app {

namespace {

constexpr mode_t kHistoryMode = 0600;
// Far above the most events the history keeps; a larger file is not ours.
constexpr size_t kMaxHistoryFile = size_t{8} << 20;
constexpr mode_t kFolderMode = 0755;

// Why an event that played nothing, or played while the lights were off, showed nothing.
std::string missedFor(const alert::Event& ev, const std::vector<std::string>& played, bool paused, bool held,
                      const std::vector<settings::Rule>& rules) {
  if (!played.empty()) return paused ? "off" : "";
  if (!held) return "";
  for (const auto& r : rules) {
    if (alert::Matches(ev, r)) return "focus";
  }
  return "";
}

}  // namespace

std::vector<std::string> App::alerted(const alert::Event& ev) {
  std::vector<std::string> played;
  if (eng_) played = eng_->Alert(ev);
  settings::Settings s = saved_.Get();
  bool held = false;
  bool paused = false;
  if (eng_) {
    held = s.Focus.Quiet && eng_->Focus().Phase == "work";
    paused = eng_->Paused();
  }
  Received entry{.Source = ev.Source,
                 .Name = ev.Name,
                 .Repo = ev.Repo,
                 .Branch = ev.Branch,
                 .Number = ev.Number,
                 .Rules = played,
                 .At = RFC3339(std::chrono::system_clock::now()),
                 .Missed = missedFor(ev, played, paused, held, s.Alerts)};
  {
    std::lock_guard lock(hist_.mu);
    hist_.recent.insert(hist_.recent.begin(), entry);
    if (hist_.recent.size() > historyEvents) hist_.recent.resize(historyEvents);
  }
  saveHistory();
  ui_->EmitValue(events::kAlerted, entry);

  // A newer format's file stays as it is until the user saves something on purpose.
  if (ev.Source != "system" && !s.Developer && !newerFile_) {
    auto turned = edit([](settings::Settings& next) -> Status {
      next.Developer = true;
      return {};
    });
    if (!turned) log::Printf("turning on developer tools: %v", turned.error());
  }
  return played;
}

std::vector<Received> App::Recent() {
  std::lock_guard lock(hist_.mu);
  return hist_.recent;
}

app::History App::History() {
  std::lock_guard lock(hist_.mu);
  return {hist_.recent, hist_.seen ? RFC3339(*hist_.seen) : ""};
}

void App::SeenHistory() {
  {
    std::lock_guard lock(hist_.mu);
    hist_.seen = std::chrono::system_clock::now();
  }
  saveHistory();
}

void App::ClearHistory() {
  {
    std::lock_guard lock(hist_.mu);
    hist_.recent.clear();
  }
  saveHistory();
}

void App::saveHistory() {
  if (hist_.path.empty()) return;
  std::lock_guard saving(hist_.saving);
  std::string data = json::Write(History());
  // Written before any settings, the history makes the settings folder itself.
  if (auto st = WriteFileAtomic(hist_.path, data, kHistoryMode, kFolderMode); !st) {
    log::Printf("saving history: %v", st.error());
  }
}

void App::loadHistory() {
  if (hist_.path.empty()) return;
  auto data = posix::ReadFileUpTo(hist_.path, kMaxHistoryFile);
  if (!data && data.error().Code() == ENOENT) return;
  app::History file;
  Status read = data ? json::Read(*data, file) : Status(Fail(data.error()));
  if (!read) {
    log::Printf("reading history: %v", read.error());
    // The next alert's save would replace it.
    keepBroken("alert history", hist_.path, kMaxHistoryFile);
    return;
  }
  if (file.Events.size() > historyEvents) file.Events.resize(historyEvents);
  std::lock_guard lock(hist_.mu);
  hist_.recent = std::move(file.Events);
  hist_.seen = ParseTime(file.Seen);
}

}  // namespace glintry::app
