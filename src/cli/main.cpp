// glintry-pro-cli: the command-line program.
#include <iostream>
#include <string>
#include <vector>

#include "cli/frame.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  glintry::cli::Console console{std::cout, std::cerr};
  int status = glintry::cli::Main(console, args);
  std::cout.flush();
  return status;
}
