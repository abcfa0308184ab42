// The application's diagnostics report: its install, the computer, audio, keyboard, what plays,
// the connection steps, the recent log and the last crash, with private things taken out.
#include <cmath>

#include "app/app.h"
#include "base/format.h"
#include "capture/source.h"

namespace glintry::app {

namespace {

// How long the report waits for the sound server to name itself.
constexpr auto kServerWait = std::chrono::milliseconds(2000);

// The separator goes in only once out holds text, so an empty list gives "" and empty strings at
// the front leave no separator behind.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The text before the first `stop`, or all of it.
std::string before(std::string_view text, char stop) {
  // find gives npos when the stop is absent, and min turns that into the full length. "a, b" cut
  // at ',' gives "a".
  return std::string(text.substr(0, std::min(text.find(stop), text.size())));
}

// Takes the first line with this key. A missing key gives "", so renaming a key that the summary
// reads back blanks that entry without an error.
std::string valueOf(const diag::Section& s, std::string_view key) {
  for (const auto& l : s.Lines) {
    if (l.Key == key) return l.Value;
  }
  return "";
}

}  // namespace

std::string App::Version() { return opts_.version.empty() ? "development" : opts_.version; }

// Works from copies of the devices and settings taken at the start, so a line that tests a field
// and then prints it sees one value. The level, focus, pause state and services are asked for
// later, as their lines are built.
diag::Diagnostics App::Diagnostics() {
  const app::Devices d = Devices();
  const settings::Settings s = saved_.Get();
  const std::string version = Version();

  diag::Section pro{"glintry Pro", {}};
  pro.Add("version", "%s (built %s, %s, %s)", version, opts_.built.empty() ? "in development" : opts_.built,
          diag::Platform(), diag::InstalledAs());
  pro.Add("uptime", "%s", diag::Uptime(std::chrono::system_clock::now() - born_));
  // runs_ may be null, here and where the crash is fetched; the report then has neither the line
  // nor a crash.
  if (runs_ && !runs_->Unclean().empty())
    pro.Add("last run", "ended without quitting (started %s)", runs_->Unclean());

  diag::Section sys = diag::System();
  sys.Add("tray icons", "%s", HasTray() ? "yes" : "no");

  diag::Section audio{"Audio", {}};
  auto server = capture::Server(kServerWait);
  // A failed query and an empty name both read "unknown", and the summary below then carries that
  // word.
  audio.Add("server", "%s", server && !server->empty() ? *server : "unknown");
  audio.Add("source", "%s", d.Audio.empty() ? "the system output" : d.Audio);
  if (d.Rate < 1) {
    audio.Add("rate", "not listening");
  } else {
    // Level is a fraction here: 0.456 is printed as 46%.
    audio.Add("rate", "%d Hz · level now %d%%", d.Rate, std::llround(Level() * 100));
  }

  diag::Section kb{"Keyboard", {}};
  if (d.Keyboard) {
    kb.Add("board", "%s, %d LEDs", d.Keyboard->Name, d.Keyboard->LEDs);
    // Grows by optional parts; a protocol of 0 and an empty speed add nothing, so the text can be
    // the link's name alone.
    std::string how(engine::Text(d.Keyboard->Via));
    if (d.Keyboard->Protocol > 0) how += Sprintf(", Oryx protocol %d", d.Keyboard->Protocol);
    if (!d.Keyboard->Speed.empty()) how += ", " + d.Keyboard->Speed;
    kb.Add("connection", "%s", how);
  } else {
    kb.Add("board", "none connected");
  }
  kb.Add("map", "%s", d.Map.empty() ? "none" : d.Map);
  kb.Add("openrgb", "%s at %s", d.OpenRGB.Running ? "running" : "not running", d.OpenRGB.Addr);
  std::vector<std::string> others;
  for (const auto& r : d.Rivals) others.push_back(r.Name);
  kb.Add("others", "%s", joined(others, ", "));

  diag::Section modes{"Modes", {}};
  // The list starts with one entry, so back() is valid below. The scene must be appended before
  // anything else is pushed, or it would land on another entry.
  std::vector<std::string> on{"plays " + s.Plays};
  if (s.Plays == "ambient") on.back() += " (" + s.Ambient.Scene + ")";
  if (s.Plays == "music" && s.Ambient.WhenQuiet)
    on.push_back("Ambient over silence (" + s.Ambient.Scene + ")");
  if (!s.Alerts.empty()) on.push_back(Sprintf("Alerts (%d rules)", s.Alerts.size()));
  if (auto f = Focus(); !f.Phase.empty()) on.push_back("Focus (" + f.Phase + ")");
  if (Paused()) on.push_back("lights off");
  modes.Add("on", "%s", joined(on, ", "));
  std::vector<std::string> services;
  for (const auto& sv : Services()) services.push_back(sv.Kind.Text + " " + sv.State.Text);
  modes.Add("services", "%s", services.empty() ? "none" : joined(services, ", "));
  // Only when the record of installed items can be read; a broken one leaves the line out.
  if (auto installed = MarketInstalled()) {
    std::vector<std::string> items;
    for (const auto& r : *installed) items.push_back(r.ID + " " + r.Version);
    modes.Add("market", "%s", items.empty() ? "nothing installed" : joined(items, ", "));
  }

  diag::Section checks{"Startup checks", {}};
  for (const auto& step : d.Steps) {
    // The state stands alone without a detail; otherwise the line reads "state: detail".
    std::string v(engine::Text(step.State));
    if (!step.Detail.empty()) v += ": " + step.Detail;
    checks.Lines.push_back({step.ID, v});
  }

  diag::Report r{{pro, sys, audio, kb, modes, checks},
                 diag::Logs().Tail(diag::kReportLogLines),
                 runs_ ? runs_->Crash() : std::nullopt};
  // Cleaning runs on the finished text, so sections, log tail and crash all pass through it. Text
  // appended to the report after this call would not be cleaned.
  diag::Cleaned cleaned = diag::Clean(r.Text());

  // The os value is cut at its first comma and the server at its first blank, so "unknown" stays
  // whole.
  std::vector<std::string> summary{"glintry Pro " + version, before(valueOf(sys, "os"), ',')};
  if (d.Keyboard) summary.push_back(d.Keyboard->Name + " · " + std::string(engine::Text(d.Keyboard->Via)));
  summary.push_back(before(valueOf(audio, "server"), ' '));
  return {std::move(cleaned.Text), cleaned.Removed, std::move(summary)};
}

}  // namespace glintry::app
