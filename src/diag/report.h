// The diagnostics report: its sections and text form, the taking out of private things before it
// is shown or sent, and the computer section. The application and the command line build their
// reports from these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "diag/crash.h"

namespace glintry::diag {

// The most bytes of a crash report that a diagnostics report shows.
inline constexpr size_t crashShown = 24576;
// The most lines of a crash's log that a diagnostics report shows.
inline constexpr size_t kCrashLogShown = 100;
// Width that keys are padded to.
inline constexpr size_t kKeyWidth = 12;
// Lines of the in-memory log tail that the application's report carries.
inline constexpr size_t kReportLogLines = 200;
// How long an outside command that a report asks may run.
inline constexpr auto kCommandWait = std::chrono::seconds(2);

struct Line {
  std::string Key;
  std::string Value;
};

struct Section {
  std::string Title;
  std::vector<Line> Lines;

  // Appends a line whose value is `format` filled with `args`.
  template <class... Args>
  void Add(std::string key, std::string_view format, const Args&... args) {
    Lines.push_back({std::move(key), Sprintf(format, args...)});
  }
};

struct Report {
  std::vector<Section> Sections;
  std::vector<std::string> Log;  // oldest first; may be empty
  std::optional<diag::Crash> Crash;

  std::string Text() const;
};

// The text with tokens, e-mail addresses, link paths, the home folder, the login name and the
// computer's name replaced, and how many replacements were made.
struct Cleaned {
  std::string Text;
  int Removed = 0;
};
Cleaned Clean(std::string_view text);

// What Clean takes out besides tokens, e-mail addresses and link paths; empty: that step is skipped.
struct Private {
  std::string Home;
  std::string User;
  std::string Host;
};
// The home folder, login name and host name of this process.
Private ThisUser();
Cleaned Clean(std::string_view text, const Private& p);

// The computer section ("System"): os, cpu and memory, locale and time zone.
Section System();

// The operating system's and processor's names as the program was built for them ("linux/amd64").
std::string Platform();
// How the program is installed: "package", "standalone" or "unknown" (an "app bundle" path is only
// recognised, never made, on this platform).
std::string InstalledAs();
// The same from a path of the executable; an empty path reads "unknown".
std::string InstalledAs(std::string_view exe);

// Hours, minutes and seconds of a span rounded to the nearest minute: "1h5m0s", "12m0s", "0s".
std::string Uptime(std::chrono::nanoseconds d);

// The report as the window and the `diagnostics` command get it.
struct Diagnostics {
  std::string Text;
  int64_t Removed = 0;
  std::vector<std::string> Summary;
};

constexpr auto JsonFields(std::type_identity<Diagnostics>) {
  using D = Diagnostics;
  return std::tuple{json::F("text", &D::Text), json::F("removed", &D::Removed),
                    json::F("summary", &D::Summary)};
}

}  // namespace glintry::diag
