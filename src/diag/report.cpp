// The diagnostics report's text form, the taking out of private things, and the computer section
// read from /etc/os-release, uname and /proc.
#include "diag/report.h"

#include <limits.h>
#include <pwd.h>
#include <re2/re2.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/posix.h"
#include "base/unicode.h"

namespace glintry::diag {

namespace {

// The product's own tokens begin with this.
constexpr std::string_view kTokenPrefix = "glp_";

// A key of kKeyWidth bytes or more goes out as it is; the early return also keeps the subtraction
// below from wrapping around.
std::string padded(const std::string& key) {
  if (key.size() >= kKeyWidth) return key;
  return key + std::string(kKeyWidth - key.size(), ' ');
}

// Replaces every match of `re` in `text` by `with` (\1 for the first group); the count.
int replaceAll(std::string& text, const RE2& re, std::string_view with) {
  return RE2::GlobalReplace(&text, re, re2::StringPiece(with.data(), with.size()));
}

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// matched again. `what` must not be empty: it would match at every position and the loop would not
// end.
int replaceLiteral(std::string& text, std::string_view what, std::string_view with) {
  int n = 0;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
    ++n;
  }
  return n;
}

// The value of KEY= in os-release text, without its quotes.
std::string osReleaseValue(std::string_view text, std::string_view key) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // The "=" must follow the key directly, so a search for NAME passes over a line such as
    // NAMES=x.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string v(text::TrimSpace(std::string_view(line).substr(key.size() + 1)));
    // Quotes go only as a matching pair, and the length check keeps a lone quote from counting as
    // both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return v;
  }
  return "";
}

// The system's name: os-release's PRETTY_NAME, else its NAME, else "Linux".
std::string osName() {
  // Both keys are tried in the first file before the second is opened; a missing file or an empty
  // value just moves on.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = posix::ReadFile(path);
    if (!text) continue;
    for (const char* key : {"PRETTY_NAME", "NAME"}) {
      if (auto v = osReleaseValue(*text, key); !v.empty()) return v;
    }
  }
  return "Linux";
}

std::string kernel() {
  utsname u{};
  if (::uname(&u) != 0 || u.release[0] == '\0') return "kernel unknown";
  return std::string("kernel ") + u.release;
}

// The first "model name" of /proc/cpuinfo; empty when there is none.
std::string cpuModel() {
  auto text = posix::ReadFile("/proc/cpuinfo");
  if (!text) return "";
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("model name")) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    return std::string(text::TrimSpace(std::string_view(line).substr(colon + 1)));
  }
  return "";
}

// MemTotal of /proc/meminfo in bytes; none when unknown.
std::optional<double> totalMemory() {
  auto text = posix::ReadFile("/proc/meminfo");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string key;
  double kb = 0;
  std::string unit;
  // Reads name, number and unit in threes. A line without a unit would put this out of step, but
  // MemTotal stands at the top of the file.
  while (in >> key >> kb >> unit) {
    // The file's kB are units of 1024 bytes.
    if (key == "MemTotal:") return kb * 1024;
  }
  return std::nullopt;
}

std::string timeZone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') return tz;
  std::error_code ec;
  // The link usually leads to a path like /usr/share/zoneinfo/Europe/Paris, and what follows the 9
  // characters of "zoneinfo/" is the zone's name. When localtime is a plain copy there is no such
  // part, and the abbreviation below, such as CET, has to do.
  auto target = std::filesystem::canonical("/etc/localtime", ec).string();
  if (!ec) {
    if (auto at = target.find("zoneinfo/"); at != std::string::npos) return target.substr(at + 9);
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char abbr[64] = {};
  if (::localtime_r(&now, &local) != nullptr && std::strftime(abbr, sizeof abbr, "%Z", &local) > 0)
    return abbr;
  return "";
}

}  // namespace

// Empty parts leave out their headings as well. The text is built as the fields stand; taking
// private things out is the separate work of Clean.
std::string Report::Text() const {
  std::string out;
  for (size_t i = 0; i < Sections.size(); ++i) {
    if (i > 0) out += "\n";
    out += "## " + Sections[i].Title + "\n";
    for (const auto& l : Sections[i].Lines) out += padded(l.Key) + l.Value + "\n";
  }
  if (!Log.empty()) {
    out += Sprintf("\n## Log (last %d lines)\n", Log.size());
    for (const auto& l : Log) out += l + "\n";
  }
  if (Crash) {
    const auto& c = *Crash;
    out +=
        Sprintf("\n## Last run's crash (%s, %s)\n", c.Version.empty() ? "unknown version" : c.Version, c.At);
    out += c.Error + "\n";
    if (c.Log && !c.Log->empty()) {
      const auto& lines = *c.Log;
      // The newest lines are kept, as those nearest the crash; the minimum also keeps the loop's
      // start index from going below zero.
      size_t shown = std::min(lines.size(), kCrashLogShown);
      out += Sprintf("\n### Its log (last %d lines)\n", shown);
      for (size_t i = lines.size() - shown; i < lines.size(); ++i) out += lines[i] + "\n";
    }
    out += "\n### Crash report\n";
    std::string_view report = c.Report;
    while (report.ends_with('\n')) report.remove_suffix(1);
    // Here the beginning is kept, since a report opens with the error itself. The cut counts
    // bytes.
    if (report.size() > crashShown) {
      out += std::string(report.substr(0, crashShown)) + "\n… (the rest of the crash report is left out)";
    } else {
      out += report;
    }
    out += "\n";
  }
  return out;
}

// What can't be found out stays empty, and Clean skips the rule that would need it.
Private ThisUser() {
  Private p;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    p.Home = home;
  }
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    if (found->pw_name != nullptr) p.User = found->pw_name;
    if (p.Home.empty() && found->pw_dir != nullptr) p.Home = found->pw_dir;
  }
  // Paths in the text are matched letter by letter, so "/home//ann/" is first brought to
  // "/home/ann". A home of "/" stays as it is.
  if (!p.Home.empty()) p.Home = std::filesystem::path(p.Home).lexically_normal().string();
  while (p.Home.size() > 1 && p.Home.ends_with('/')) p.Home.pop_back();
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name that was cut short still ends properly.
  if (::gethostname(host, sizeof host - 1) == 0) p.Host = host;
  return p;
}

Cleaned Clean(std::string_view text) { return Clean(text, ThisUser()); }

// The order of the rules matters. Addresses go before the computer's name, so one at this host is
// replaced whole, and the home folder goes before the user rule, which then catches the name under
// the other usual parent folders. Removed adds up the replacements of all rules.
Cleaned Clean(std::string_view text, const Private& p) {
  static const RE2 tokens(std::string(R"(\b(?:)") + std::string(kTokenPrefix) +
                          R"([A-Za-z0-9_-]{8,}|Bearer\s+\S+|gh[pousr]_[A-Za-z0-9_]{20,}))");
  static const RE2 emails(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  // Keeps the scheme and host and drops the rest, where private names and keys tend to be. A link
  // with nothing after the host does not match.
  static const RE2 links(R"((https?://[^/\s"']+)/[^\s"']+)");
  Cleaned c{std::string(text), 0};
  c.Removed += replaceAll(c.Text, tokens, "<token>");
  c.Removed += replaceAll(c.Text, emails, "<email>");
  c.Removed += replaceAll(c.Text, links, "\\1/…");
  // A home of "/" would turn every slash in the text into "~".
  if (p.Home.size() > 1) c.Removed += replaceLiteral(c.Text, p.Home, "~");
  if (!p.User.empty()) {
    // The name is replaced only behind a home parent, because it may also be an ordinary word.
    // QuoteMeta makes a dot in it literal, and the word boundary keeps "ann" from matching in
    // "/home/anna".
    RE2 user("(/home/|/Users/)" + RE2::QuoteMeta(p.User) + R"(\b)");
    c.Removed += replaceAll(c.Text, user, "\\1<user>");
  }
  // A computer name of one or two characters would hit too much ordinary text.
  if (p.Host.size() > 2) {
    RE2 host(R"(\b)" + RE2::QuoteMeta(p.Host) + R"(\b)");
    c.Removed += replaceAll(c.Text, host, "<computer>");
  }
  return c;
}

// Chosen when compiling, so it tells what the program was built for: a 32-bit build on a 64-bit
// computer says 386.
std::string Platform() {
#if defined(__x86_64__)
  constexpr std::string_view arch = "amd64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "arm64";
#elif defined(__i386__)
  constexpr std::string_view arch = "386";
#else
  constexpr std::string_view arch = "unknown";
#endif
  return "linux/" + std::string(arch);
}

Section System() {
  Section s{"System", {}};
  s.Add("os", "%s, %s %s", osName(), kernel(), Platform());
  long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it can't tell, which is shown as 0 threads.
  std::string cpu = Sprintf("%s, %d threads", cpuModel(), threads > 0 ? threads : 0);
  // MemTotal leaves out what the kernel reserves, so a computer with 16 GB may report 15.6, which
  // rounds back to 16.
  if (auto mem = totalMemory()) cpu += Sprintf(" · %d GB", std::llround(*mem / double(1LL << 30)));
  s.Add("cpu, memory", "%s", cpu);
  std::string locale = "unset";
  // LC_ALL comes first because it overrides LANG.
  for (const char* name : {"LC_ALL", "LANG"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      locale = v;
      break;
    }
  }
  s.Add("locale", "%s · %s", locale, timeZone());
  return s;
}

std::string InstalledAs(std::string_view exe) {
  if (exe.empty()) return "unknown";
  if (exe.starts_with("/usr/lib/glintry-pro/")) return "package";
  if (exe.find(".app/Contents/MacOS/") == std::string_view::npos) return "standalone";
  return "app bundle";
}

std::string InstalledAs() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "unknown";
  if (exe.is_relative()) exe = std::filesystem::current_path(ec) / exe;
  return InstalledAs(exe.string());
}

// Rounds to the nearest minute, a tie going to the even one: 3700 seconds are 61.7 minutes, so 62,
// shown as "1h2m0s". Exactly 30 seconds or less, or a negative time, gives "0s".
std::string Uptime(std::chrono::nanoseconds d) {
  auto minutes = std::chrono::round<std::chrono::minutes>(d).count();
  if (minutes <= 0) return "0s";
  if (minutes < 60) return Sprintf("%dm0s", minutes);
  return Sprintf("%dh%dm0s", minutes / 60, minutes % 60);
}

}  // namespace glintry::diag
