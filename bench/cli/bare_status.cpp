// The least a `status` can cost on this machine: one process that sends the request over the
// control socket with plain system calls, reads the answer to its end and writes it out. Timed
// beside the real command by status.sh, so the command's own start-up is seen apart from the
// machine's and the app's share.
//
// Built a second time as bench_bare_status_cxx, with GLINTRY_BARE_CXX: the same exchange from a
// program that has the C++ runtime and the math library linked in as glintry-pro-cli has them.
// Both are loaded and set up when any such program starts, whatever it then does, so that one is
// the floor under a command of ours.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef GLINTRY_BARE_CXX
#include <cmath>
#include <stdexcept>
#include <string>
#endif

int main() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr) return 2;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/glintry-pro.sock", dir) >=
      static_cast<int>(sizeof addr.sun_path)) {
    return 2;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
  static const char kRequest[] = "{\"cmd\":\"status\"}\n";
  if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != sizeof kRequest - 1) return 1;
  static char answer[1 << 16];
  size_t got = 0;
  for (ssize_t n; got < sizeof answer && (n = ::read(fd, answer + got, sizeof answer - got)) > 0;) got += n;
  ::close(fd);
#ifdef GLINTRY_BARE_CXX
  // A string, an exception and a math function keep the runtime and libm in the program.
  std::string copy(answer, got);
  if (std::sin(static_cast<double>(copy.size())) > 2) throw std::runtime_error(copy);
#endif
  return ::write(STDOUT_FILENO, answer, got) == static_cast<ssize_t>(got) && got > 0 ? 0 : 1;
}
