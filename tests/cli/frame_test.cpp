// The command frame: usage, dispatch, exit status, flag parsing and the flag listing.
#include "cli/frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/posix.h"
#include "support/signal.h"

namespace glintry::cli {
namespace {

// Runs the command line's entry point and its flag parser inside the test process, with the output
// kept in memory so that exact text and exit status can be compared. A test of Main builds a fresh
// Captured, passes its console in and then reads out and err. The console is declared after the
// two streams it is built from, because members are initialised in declaration order. The flag
// tests leave Main out and work on FlagSet and Hoist directly.
struct Captured {
  Out out, err;
  Console console{out, err};
};

TEST(Frame, HelpWordsPrintUsageOnStandardOutput) {
  for (std::string word : {"-h", "help", "-help", "--help"}) {
    Captured c;
    EXPECT_EQ(Main(c.console, {word, "ignored"}), 0) << word;
    EXPECT_TRUE(
        c.out.str().starts_with("usage: glintry-pro                    open glintry Pro\n"
                                "       glintry-pro command [args]     drive it\n"
                                "       glintry-pro engine [-preview]  run the engine here, without the app\n"
                                "\ncommands:\n"))
        << word;
    // Only the start and the end of the usage are fixed, so the list of commands between them can
    // grow without touching this test.
    EXPECT_TRUE(c.out.str().ends_with("\nglintry-pro command -h for a command's arguments.\n"));
    EXPECT_EQ(c.err.str(), "");
  }
}

// A result that can't reach its reader is a failure, even when the command itself went well and
// the text was still buffered when it ended.
TEST(Frame, OutputThatNeverArrivedFailsTheCommand) {
  testing::ScopedSignal ignored(SIGPIPE, SIG_IGN);
  auto pipe = *posix::Pipe(O_CLOEXEC);
  pipe[0].Reset();
  Out out(pipe[1].get(), "standard output", Out::Buffering::kFull);
  Out err;
  Console console{out, err};
  // The pipe's read end is closed and SIGPIPE is ignored, so the write returns EPIPE, the "broken
  // pipe" below, instead of killing the test. The status becomes 1 where help otherwise gives 0.
  EXPECT_EQ(Main(console, {"help"}), 1);
  EXPECT_EQ(err.str(), "glintry-pro: write standard output: broken pipe\n");
}

TEST(Frame, UnknownFirstArguments) {
  struct Case {
    std::string arg, message;
  };
  const Case cases[] = {
      {"-preview",
       "glintry-pro: -preview goes after a command: glintry-pro engine -preview runs the engine here\n"},
      {"nosuch", "glintry-pro: no command \"nosuch\"\n"},
      {"Engine", "glintry-pro: no command \"Engine\"\n"},
  };
  for (const auto& k : cases) {
    Captured c;
    EXPECT_EQ(Main(c.console, {k.arg}), 1) << k.arg;
    // The usage goes to standard error here, with the message after it, so the reason is the last
    // thing on the screen.
    EXPECT_TRUE(c.err.str().starts_with("usage: glintry-pro ")) << k.arg;
    EXPECT_TRUE(c.err.str().ends_with(k.message)) << c.err.str();
    EXPECT_EQ(c.out.str(), "");
  }
}

TEST(Frame, ExitStatusFromTheError) {
  EXPECT_EQ(ExitCode(7).Message(), "exit status 7");
  // The code is found through the %w wrapping, so a command may add context to an error without
  // losing its exit status.
  EXPECT_EQ(ExitStatus(Errorf("run: %w", ExitCode(7))), 7);
  // Status 0 is a real answer and differs from nullopt, which means that the error carries no exit
  // status.
  EXPECT_EQ(ExitStatus(ExitCode(0)), 0);
  // A system error carries its errno as a code, which is no exit status.
  EXPECT_EQ(ExitStatus(posix::SysError("open", "/x", 2)), std::nullopt);
  EXPECT_EQ(ExitStatus(Error("plain")), std::nullopt);
}

TEST(Frame, EngineFlagsAreNotReordered) {
  Captured c;
  // Help asked of a command's own flags ends with 2 on standard error, unlike the top-level help
  // words, which end with 0 on standard output.
  EXPECT_EQ(Main(c.console, {"engine", "-h"}), 2);
  EXPECT_EQ(c.err.str(),
            "usage: glintry-pro engine [-preview] [-test]\n"
            "  run the engine here, with the app's saved settings and without the app\n"
            "  -preview\n"
            "    \tdraw the bars in the terminal too\n"
            "  -test\n"
            "    \tplay the 30-second test signal instead of listening, then exit\n");
}

TEST(Frame, EngineModeStopsAtABrokenSettingsFile) {
  // A broken file ends engine mode with its error before any keyboard is touched; a flag after a
  // positional argument is not read, so it is not refused either.
  auto dir = std::filesystem::temp_directory_path() / ("glintry-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "glintry-pro");
  std::ofstream(dir / "glintry-pro" / "settings.json") << "{\"equaliser\": {\"fps\": \"30\"}}";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old
  // serves only to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  Captured d;
  EXPECT_EQ(Main(d.console, {"engine", "x", "-bogus"}), 1);
  EXPECT_EQ(d.err.str(), "glintry-pro: " + (dir / "glintry-pro" / "settings.json").string() +
                             ": json: equaliser.fps: want a whole number, got text\n");
  EXPECT_EQ(d.out.str(), "");
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(dir);
}

TEST(Flags, ParsingForms) {
  Out err;
  FlagSet set("glintry-pro test", err);
  // These are references to values that the set holds, so Parse changes them in place and the set
  // must outlive their use.
  bool& q = set.Bool("q", false, "quietly");
  std::string& name = set.String("name", "build", "the event's name");
  int64_t& n = set.Int("n", 10, "how many");
  Duration& d = set.DurationFlag("for", Duration(0), "how long");
  // Covers one and two dashes, a value after "=" or as the next word, hexadecimal (0x10 is 16) and
  // a fractional duration (1.5s is 1500 ms). Parsing stops at "rest", so the second -n stays among
  // the arguments and n keeps 16.
  ASSERT_TRUE(set.Parse({"-q", "--name=x", "-n", "0x10", "-for", "1.5s", "rest", "-n", "3"}));
  EXPECT_TRUE(q);
  EXPECT_EQ(name, "x");
  EXPECT_EQ(n, 16);
  EXPECT_EQ(d, std::chrono::milliseconds(1500));
  EXPECT_EQ(set.Args(), (std::vector<std::string>{"rest", "-n", "3"}));
  EXPECT_EQ(set.Arg(5), "");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The 20-digit number is well formed but exceeds the 64-bit maximum of about 9.2e18, hence its
  // own message. A bare 5 is no duration because the unit is missing.
  const Case failures[] = {
      {{"-k"}, "flag provided but not defined: -k"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-q=maybe"}, "invalid boolean value \"maybe\" for -q: parse error"},
      {{"-for", "5"}, "invalid value \"5\" for flag -for: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& c : failures) {
    Out out;
    FlagSet s("glintry-pro test", out);
    s.Bool("q", false, "quietly");
    s.Int("n", 10, "how many");
    s.DurationFlag("for", Duration(0), "how long");
    auto st = s.Parse(c.args);
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().Message(), c.message);
    // The message is returned as the error and also printed to the set's output, where further
    // text may follow it.
    EXPECT_TRUE(out.str().starts_with(c.message + "\n")) << out.str();
  }
  Out out;
  FlagSet h("glintry-pro test", out);
  // Help was never declared as a flag, yet it gives ErrHelp rather than "not defined", which lets
  // a caller tell a request for help from a mistake.
  EXPECT_TRUE(h.Parse({"--help"}).error().Is(ErrHelp));
}

TEST(Flags, Listing) {
  Out out;
  FlagSet set("glintry-pro x", out);
  set.Bool("q", false, "say nothing");
  set.Bool("json", false, "print JSON");
  set.String("name", "build", "the event's name");
  set.String("source", "", "where from");
  set.Int("n", 10, "how many");
  set.DurationFlag("for", std::chrono::seconds(5), "how long");
  set.Bool("on", true, "on");
  set.PrintDefaults();
  // Flags come out sorted by name, not in the order declared. Defaults of false and the empty
  // string are left out, text defaults are quoted, and a one-letter flag without a value keeps its
  // description on the same line.
  EXPECT_EQ(out.str(),
            "  -for duration\n    \thow long (default 5s)\n"
            "  -json\n    \tprint JSON\n"
            "  -n int\n    \thow many (default 10)\n"
            "  -name string\n    \tthe event's name (default \"build\")\n"
            "  -on\n    \ton (default true)\n"
            "  -q\tsay nothing\n"
            "  -source string\n    \twhere from\n");
}

TEST(Flags, HoistMovesFlagsFirst) {
  Out err;
  FlagSet set("glintry-pro run", err);
  set.String("name", "", "");
  set.String("for", "", "");
  set.Bool("q", false, "");
  struct Case {
    std::vector<std::string> in, want;
  };
  // Hoist needs the set to know which flags take a value: 5s moves along with -for, and after
  // -name even "--" is a value. Negative numbers and a lone "-" count as positional, so -0.5 falls
  // behind -q. An undeclared flag such as -k still moves, but nothing after a separating "--"
  // does. Within each group the order stays as typed.
  const Case cases[] = {
      {{"esc", "red", "-for", "5s"}, {"-for", "5s", "esc", "red"}},
      {{"-for", "5s", "esc", "red"}, {"-for", "5s", "esc", "red"}},
      {{"start", "-5"}, {"start", "-5"}},
      {{"-0.5", "-q", "x"}, {"-q", "-0.5", "x"}},
      {{"--", "make", "-k"}, {"--", "make", "-k"}},
      {{"make", "-k"}, {"-k", "make"}},
      {{"make", "--", "-k"}, {"make", "--", "-k"}},
      {{"-name", "--", "make"}, {"-name", "--", "make"}},
      {{"-q", "-", "x"}, {"-q", "-", "x"}},
      {{"x", "-name=y", "-q"}, {"-name=y", "-q", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Hoist(set, c.in), c.want);

  // A "--" right after the flags is dropped; one after a positional argument stays.
  Out e1, e2;
  FlagSet a("a", e1), b("b", e2);
  a.String("name", "", "");
  b.String("name", "", "");
  ASSERT_TRUE(a.Parse(Hoist(a, {"-name", "--", "make"})));
  EXPECT_EQ(a.Args(), std::vector<std::string>{"make"});
  // Here "--" is a real separator: Parse drops it and leaves -k unread, which would otherwise fail
  // as an undeclared flag.
  ASSERT_TRUE(b.Parse(Hoist(b, {"--", "make", "-k"})));
  EXPECT_EQ(b.Args(), (std::vector<std::string>{"make", "-k"}));
}

}  // namespace
}  // namespace glintry::cli
