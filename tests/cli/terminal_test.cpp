// Engine mode's terminal sink: the preview drawing, step lines and test lines, to the byte.
#include "cli/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "base/posix.h"

namespace glintry::cli {
namespace {

// A lit key as it appears on screen: a 24-bit foreground colour, two full blocks, then a reset so
// the colour doesn't run into the next cell. Each cell is three columns wide, counting its
// trailing space.
const std::string kRed = "\x1b[38;2;255;0;0m\u2588\u2588\x1b[0m ";
const std::string kDots = "\u00b7\u00b7 ";

TEST(Terminal, PreviewDrawsInPlace) {
  Out out, err;
  Terminal t(true, out, err);
  engine::Preview p;
  p.Rows = 2;
  p.Cols = 4;
  p.Keys = {"#ff0000", "", "-", "#zz0000", "#FF0000", "#000000", "-", "#12345"};
  const std::string row = kRed + kDots + "   " + "?? ";
  t.Frame(p);
  EXPECT_EQ(out.str(), "\r" + row + "\n\r" + row + "\n");
  out.Clear();
  t.Frame(p);
  // From the second frame on, the cursor first goes up by the number of rows, here 2, so the new
  // drawing covers the old one.
  EXPECT_EQ(out.str(), "\x1b[2A\r" + row + "\n\r" + row + "\n");
  EXPECT_EQ(err.str(), "");

  Out quiet;
  Terminal off(false, quiet, err);
  off.Frame(p);
  EXPECT_EQ(quiet.str(), "");
}

TEST(Terminal, EachFrameReachesTheTerminalWhole) {
  // Standard output buffered in blocks, as when it isn't a terminal: each frame still goes out at
  // its end, not when the buffer fills.
  auto pipe = *posix::Pipe(O_CLOEXEC | O_NONBLOCK);
  // The pipe doesn't block, so a frame still held in the buffer makes the read below fail at once
  // instead of hanging the test.
  Out out(pipe[1].get(), "standard output", Out::Buffering::kFull);
  Out err;
  Terminal t(true, out, err);
  engine::Preview p;
  p.Rows = 1;
  p.Cols = 2;
  p.Keys = {"#ff0000", ""};
  for (const std::string& want : {"\r" + kRed + kDots + "\n", "\x1b[1A\r" + kRed + kDots + "\n"}) {
    t.Frame(p);
    std::array<char, 256> buf;
    ssize_t n = ::read(pipe[0].get(), buf.data(), buf.size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), want);
  }
}

TEST(Terminal, StepLines) {
  struct Case {
    engine::Step step;
    std::string want;
  };
  // Pending and running steps print nothing, even with a detail such as "looking". The state is
  // padded to nine columns, and the lines that follow are indented by nine to sit under the title.
  const Case cases[] = {
      {{"keyboard", "Keyboard", engine::Pending, "", "", "", false}, ""},
      {{"keyboard", "Keyboard", engine::Running, "looking", "", "", false}, ""},
      {{"map", "Map", engine::Done, "Built-in · 14 × 7", "", "", false}, "done     Map: Built-in · 14 × 7\n"},
      {{"mode", "Equaliser", engine::Done, "", "", "", false}, "done     Equaliser\n"},
      {{"keyboard", "Keyboard", engine::Warning, "No ZSA board", "Plug it in.", "sudo udevadm trigger", true},
       "warning  Keyboard: No ZSA board\n         Plug it in.\n         sudo udevadm trigger\n"},
      {{"audio", "Audio", engine::Failed, "", "", "pactl list", false},
       "failed   Audio\n         pactl list\n"},
  };
  for (const auto& c : cases) {
    Out out, err;
    Terminal t(false, out, err);
    t.Step(c.step);
    EXPECT_EQ(err.str(), c.want) << engine::Text(c.step.State);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Terminal, TestLinesOncePerPartAndDoneAtTheEnd) {
  Out out, err;
  Terminal t(false, out, err);
  int ended = 0;
  t.done = [&] { ++ended; };
  t.Test({true, 0, 30, "Arpeggio"});
  t.Test({true, 0.5, 30, "Arpeggio"});
  // 12.25 is exact in binary and a tie at one decimal; the expected text has it as 12.2, not 12.3.
  t.Test({true, 12.25, 30, "Full mix"});
  EXPECT_EQ(ended, 0);
  t.Test({false, 30, 30, ""});
  EXPECT_EQ(ended, 1);
  // The report at 0.5 repeats the part's name and so adds no line; the time shown is that of the
  // part's first report.
  EXPECT_EQ(err.str(), "test  0.0s  Arpeggio\ntest 12.2s  Full mix\n");

  Out out2, err2;
  Terminal quiet(true, out2, err2);
  // With the preview on, test lines are left out of standard error.
  quiet.Test({true, 1, 30, "Arpeggio"});
  quiet.Test({false, 30, 30, ""});  // no done set: nothing happens
  EXPECT_EQ(err2.str(), "");
}

}  // namespace
}  // namespace glintry::cli
