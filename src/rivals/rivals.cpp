// Finding rival programs in /proc.
#include "rivals/rivals.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace glintry::rivals {

namespace {

// Turns the process list under a /proc root into the known rivals to report. Running hands the
// names gathered by processes to match, which reduces a name to its bare lower-case form and looks
// it up in a fixed table. One process can contribute two names, so duplicates are normal on the
// way and are dropped only as the result is built. A failed read yields fewer names, not an error.
struct Known {
  std::string_view executable;  // lower case
  std::string_view name;
  std::string_view why;
};

constexpr std::array kKnown{
    Known{
        "keymapp", "Keymapp",
        "Keymapp can change the keys' colours too. Quit it while glintry Pro lights the keyboard, or the two "
        "take turns."},
    Known{"openrgb", "OpenRGB",
          "OpenRGB can drive the same keyboard. Turn off its effects for this keyboard, or quit it."},
    Known{"glintry", "glintry",
          "The glintry command line equaliser is running too. Stop it: glintry Pro does the same, and both "
          "light "
          "the keys."},
};

constexpr std::string_view kExe = ".exe";
// More than any command name or first command-line word that could name a rival.
constexpr std::streamsize kMaxRead = 4096;

std::string readSome(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return {};
  std::string out(kMaxRead, '\0');
  f.read(out.data(), kMaxRead);
  // The buffer starts at full size and padded with zeros, so it is cut to the bytes really read.
  out.resize(static_cast<size_t>(f.gcount()));
  return out;
}

std::string_view lastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isPid(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> processes(const std::string& procRoot) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(procRoot.c_str()), ::closedir);
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!isPid(entry->d_name)) continue;
    const std::filesystem::path proc = std::filesystem::path(procRoot) / entry->d_name;
    // A process that ends meanwhile leaves empty reads, which name nothing.
    std::string comm = readSome(proc / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!comm.empty()) out.push_back(std::move(comm));
    const std::string cmdline = readSome(proc / "cmdline");
    // Zero bytes separate the arguments. With none in the text, find gives npos and the whole text
    // counts as the first word.
    const std::string_view first = std::string_view(cmdline).substr(0, cmdline.find('\0'));
    if (!first.empty()) out.emplace_back(lastElement(first));
  }
  return out;
}

std::vector<App> match(const std::vector<std::string>& processes, bool throughOpenRGB) {
  std::vector<App> out;
  for (const std::string& line : processes) {
    std::string name(lastElement(line));
    // The strict size test keeps a name that is only ".exe" from becoming empty.
    // "/opt/Keymapp.exe" is "Keymapp.exe" here, then "Keymapp", then "keymapp" for the lookup.
    if (name.size() > kExe.size() && name.ends_with(kExe)) name.resize(name.size() - kExe.size());
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char above 127 can be.
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto* known = std::ranges::find(kKnown, std::string_view(name), &Known::executable);
    if (known == kKnown.end()) continue;
    if (throughOpenRGB && known->executable == "openrgb") continue;
    App app{std::string(known->name), std::string(known->why)};
    // A process whose command name and first word are both "openrgb" arrives twice and is listed
    // once.
    if (std::ranges::find(out, app) == out.end()) out.push_back(std::move(app));
  }
  std::ranges::sort(out, {}, &App::Name);
  return out;
}

std::vector<App> Running(bool throughOpenRGB, const std::string& procRoot) {
  return match(processes(procRoot), throughOpenRGB);
}

}  // namespace glintry::rivals
