// Engine mode's terminal sink.
#include "cli/terminal.h"

#include "base/format.h"
#include "rgb/colour.h"

namespace glintry::cli {
namespace {

// Draws a grid of key colours as terminal text and reports steps and test progress as lines. Frame
// repaints in place by moving up the rows it counted in drawn_, and writes to out_ without a lock.
// Step and Test share err_ and take errMu_ around each write.
constexpr std::string_view kEsc = "\x1b";
// Each kind of cell fills three columns; a narrower one would leave parts of the previous frame
// visible, as nothing is erased.
constexpr std::string_view kUnlit = "\u00b7\u00b7 ";  // two middle dots and a blank
constexpr std::string_view kNoKey = "   ";
constexpr std::string_view kBlocks = "\u2588\u2588";

}  // namespace

void Terminal::Frame(const engine::Preview& p) {
  if (!preview_) return;
  std::string text;
  // Skipped for the first frame, because terminals take a count of 0 as 1.
  if (drawn_ > 0) text += Sprintf("%s[%dA", kEsc, drawn_);
  for (int64_t r = 0; r < p.Rows; ++r) {
    text += '\r';
    for (int64_t c = 0; c < p.Cols; ++c) {
      const size_t i = static_cast<size_t>(r * p.Cols + c);
      const std::string& cell = i < p.Keys.size() ? p.Keys[i] : std::string();
      if (cell.empty() || cell == "#000000") {
        text += kUnlit;
      } else if (cell == "-") {
        text += kNoKey;
      } else if (auto colour = rgb::Parse(cell)) {
        text += Sprintf("%s[38;2;%d;%d;%dm%s%s[0m ", kEsc, colour->R, colour->G, colour->B, kBlocks, kEsc);
      } else {
        text += "?? ";
      }
    }
    text += '\n';
  }
  drawn_ = static_cast<int>(p.Rows);
  // One write a frame: the terminal never shows half of one.
  out_ << text << Flush;
}

void Terminal::Step(const engine::Step& s) {
  if (s.State == engine::Pending || s.State == engine::Running) return;
  std::string text = Sprintf("%-8s %s", engine::Text(s.State), s.Label);
  if (!s.Detail.empty()) text += ": " + s.Detail;
  text += '\n';
  if (!s.Fix.empty()) text += "         " + s.Fix + "\n";
  if (!s.Command.empty()) text += "         " + s.Command + "\n";
  std::lock_guard lock(errMu_);
  err_ << text << Flush;
}

void Terminal::Test(const engine::TestStatus& t) {
  if (t.Running) {
    // One line per change of part, and none during a preview.
    if (t.Part != part_ && !preview_) {
      part_ = t.Part;
      std::lock_guard lock(errMu_);
      err_ << Sprintf("test %4.1fs  %s\n", t.Elapsed, t.Part) << Flush;
    }
    return;
  }
  if (done) done();
}

}  // namespace glintry::cli
