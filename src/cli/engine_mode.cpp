// Engine mode: the lighting engine in this process, with the app's saved settings.
#include <ostream>

#include "cli/frame.h"

namespace glintry::cli {

Status RunEngine(Console& console, const std::vector<std::string>& args) {
  FlagSet set("glintry-pro engine", console.err);
  bool& preview = set.Bool("preview", false, "draw the bars in the terminal too");
  bool& test = set.Bool("test", false, "play the 30-second test signal instead of listening, then exit");
  set.SetUsage([&] {
    console.err << "usage: glintry-pro engine [-preview] [-test]\n"
                   "  run the engine here, with the app's saved settings and without the app\n";
    set.PrintDefaults();
  });
  // Flags come first here: the arguments are not reordered.
  TRY(set.Parse(args));
  (void)preview;
  (void)test;
  return Fail(Error("the lighting engine is not part of this build yet"));
}

}  // namespace glintry::cli
