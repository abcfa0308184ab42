// glintry-manpage OUT [VERSION [DATE]]: writes glintry-pro's manual page to OUT.
#include <cstdio>
#include <string>

#include "base/atomic_file.h"
#include "manual.h"

// Builds the page and writes it atomically; a wrong argument count exits with 2, a failed write
// with 1, and an omitted version or date reaches the page as an empty string.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: glintry-manpage OUT [VERSION [DATE]]\n", stderr);
    return 2;
  }
  const std::string version = argc > 2 ? argv[2] : "";
  const std::string date = argc > 3 ? argv[3] : "";
  constexpr mode_t kMode = 0644;
  auto st = glintry::WriteFileAtomic(argv[1], glintry::manpage::Manual(version, date), kMode);
  if (!st) {
    std::fprintf(stderr, "glintry-manpage: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
