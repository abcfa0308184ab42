// Finding rival programs: a fixture /proc root for what the kernel shows, and the matching rules.
#include "rivals/rivals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace glintry::rivals {
namespace {

namespace fs = std::filesystem;
using glintry::testing::TempFolder;
using glintry::testing::WriteFile;

const App keymapp{"Keymapp",
                  "Keymapp can change the keys' colours too. Quit it while glintry Pro lights the keyboard, or the "
                  "two take turns."};
const App openrgb{"OpenRGB", "OpenRGB can drive the same keyboard. Turn off its effects for this keyboard, or quit it."};
const App glintryCLI{"glintry",
                     "The glintry command line equaliser is running too. Stop it: glintry Pro does the same, and "
                     "both light the keys."};

// One process of the fixture: its folder name and what its comm and cmdline files hold (none: no file).
struct Proc {
  std::string pid;
  std::optional<std::string> comm;
  std::optional<std::string> cmdline;
};

void makeProc(const fs::path& root, const Proc& p) {
  fs::create_directories(root / p.pid);
  if (p.comm) WriteFile(root / p.pid / "comm", *p.comm);
  if (p.cmdline) WriteFile(root / p.pid / "cmdline", *p.cmdline);
}

TEST(RivalProcesses, ReadsCommandNamesAndTheFirstCommandLineWord) {
  using namespace std::string_literals;
  TempFolder root;
  const Proc procs[] = {
      {"1", "systemd\n", "/sbin/init\0splash\0"s},
      // The kernel cuts the command name at 15 bytes; the command line keeps the whole name.
      {"42", "ProgramWithALon\n", "/opt/Program With A Long Name/Keymapp\0--flag\0"s},
      {"77", "kworker/0:1\n", ""},  // a kernel thread has no command line
      {"90", std::nullopt, std::nullopt},  // a process that ended meanwhile
      {"self", "notapid\n", "notapid\0"s},
  };
  for (const auto& p : procs) makeProc(root.path(), p);
  fs::create_directories(root.path() / "sys");

  auto got = processes(root.path().string());
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"Keymapp", "ProgramWithALon", "init", "kworker/0:1", "systemd"}));
  EXPECT_EQ(Running(false, root.path().string()), std::vector<App>{keymapp});
  EXPECT_TRUE(processes((root.path() / "missing").string()).empty());
}

TEST(RivalMatch, TheTableNamesAndSortsTheRivals) {
  struct Case {
    std::string name;
    std::vector<std::string> processes;
    bool throughOpenRGB;
    std::vector<App> want;
  };
  const Case cases[] = {
      {"nothing known", {"bash", "systemd", "openrgb-sim", "glintry-pro"}, false, {}},
      {"a full path ending in OpenRGB", {"/Applications/OpenRGB.app/Contents/MacOS/OpenRGB"}, false, {openrgb}},
      {"a Windows name", {"OpenRGB.exe"}, false, {openrgb}},
      {"\".exe\" alone is a name", {".exe"}, false, {}},
      {"upper-case .EXE is not dropped", {"OPENRGB.EXE"}, false, {}},
      {"two of one rival give one entry", {"keymapp", "/usr/bin/keymapp", "Keymapp"}, false, {keymapp}},
      {"sorted by name", {"openrgb", "glintry", "keymapp"}, false, {keymapp, openrgb, glintryCLI}},
      {"OpenRGB is ours when the keyboard goes through it", {"openrgb", "keymapp"}, true, {keymapp}},
      {"blank lines", {"", "/"}, false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(match(c.processes, c.throughOpenRGB), c.want) << c.name;
}

TEST(RivalMatch, WrittenAsTheWindowReadsIt) {
  EXPECT_EQ(json::Write(std::vector<App>{{"OpenRGB", "why"}}), R"([{"name":"OpenRGB","why":"why"}])");
  EXPECT_EQ(json::Write(std::vector<App>{}), "[]");
}

}  // namespace
}  // namespace glintry::rivals
