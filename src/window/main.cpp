// glintry-pro: the application program.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/log.h"
#include "base/posix.h"
#include "diag/log.h"
#include "window/program.h"

namespace {

// The program's scheduling priority: lighting keys must never slow what the user runs.
constexpr int kNiceness = 10;

// A standard stream that was closed would otherwise be taken by the next file opened.
void reopenClosedStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

}  // namespace

int main() {
  // GTK's X11 start loads the GL driver (with a software renderer, all of LLVM) only to choose a
  // visual for GL drawing, which this program does not do: the web view draws its page through
  // cairo just the same. That costs about 50 MB for as long as the program runs, window or not.
  // Set before any thread starts and before GTK reads it; a GDK_GL the user chose stays.
  ::setenv("GDK_GL", "disable", 0);
  errno = 0;
  int niced = ::setpriority(PRIO_PROCESS, 0, kNiceness);
  int niceErr = errno;
  reopenClosedStreams();
  std::signal(SIGPIPE, SIG_IGN);
  glintry::diag::LogStart log = glintry::diag::StartLog();
  if (niced != 0)
    glintry::log::Printf("lowering priority: %v", glintry::posix::SysError("setpriority", niceErr));
  return glintry::window::Run(log);
}
