// glintry-pro-cli: the command-line program.
#include <unistd.h>

#include <string>
#include <vector>

#include "base/out.h"
#include "cli/frame.h"

int main(int argc, char** argv) {
  using glintry::Out;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Results are buffered as the C library buffers standard output: by line at a terminal, in blocks
  // elsewhere. Notes and errors go out at once, after the results written before them.
  Out out(STDOUT_FILENO, "standard output",
          ::isatty(STDOUT_FILENO) == 1 ? Out::Buffering::kLine : Out::Buffering::kFull);
  Out err(STDERR_FILENO, "standard error", Out::Buffering::kNone);
  err.Tie(&out);
  glintry::cli::Console console{out, err};
  return glintry::cli::Main(console, args);
}
