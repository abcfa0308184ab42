// A stand-in for logind on a private bus, for the program's sleep test: it owns
// org.freedesktop.login1, hands out delay inhibitors and says on standard output when one is taken
// ("inhibit WHAT WHO MODE") and when it is let go ("released"). Given a file and a text, a release
// also says whether the file held the text at that moment ("released after TEXT" or "released
// before TEXT"), which shows what the holder had done before letting go. A line "sleep" or "wake"
// on standard input emits PrepareForSleep with true or false; the end of standard input ends it.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// The read ends of the inhibitors handed out; each reads its end once the holder lets go.
std::vector<int> held;

int inhibit(sd_bus_message* m, void*, sd_bus_error*) {
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  if (int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode); r < 0) return r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  int r = sd_bus_reply_method_return(m, "h", fds[1]);
  ::close(fds[1]);
  if (r < 0) {
    ::close(fds[0]);
    return r;
  }
  held.push_back(fds[0]);
  std::printf("inhibit %s %s %s\n", what, who, mode);
  std::fflush(stdout);
  return 1;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

// Whether `path` holds `text` now.
bool holds(const char* path, const char* text) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(text) != std::string::npos;
}

int fail(const char* what, int r) {
  std::fprintf(stderr, "fake-login1: %s: %s\n", what, std::strerror(-r));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* watched = argc > 2 ? argv[1] : nullptr;
  const char* needle = argc > 2 ? argv[2] : nullptr;
  sd_bus* bus = nullptr;
  if (int r = sd_bus_open_system(&bus); r < 0) return fail("opening the bus", r);
  if (int r = sd_bus_add_object_vtable(bus, nullptr, kPath, kManager, kVtable, nullptr); r < 0)
    return fail("adding the manager", r);
  if (int r = sd_bus_request_name(bus, "org.freedesktop.login1", 0); r < 0) return fail("taking the name", r);
  std::printf("ready\n");
  std::fflush(stdout);

  std::string input;
  for (;;) {
    std::vector<pollfd> fds{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                            {STDIN_FILENO, POLLIN, 0}};
    for (int fd : held) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return fail("waiting", -errno);
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char c;
      if (::read(fds[i].fd, &c, 1) > 0) continue;
      ::close(fds[i].fd);
      std::erase(held, fds[i].fd);
      if (watched)
        std::printf("released %s %s\n", holds(watched, needle) ? "after" : "before", needle);
      else
        std::printf("released\n");
      std::fflush(stdout);
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[64];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      input.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
        std::string line = input.substr(0, nl);
        if (line != "sleep" && line != "wake") continue;
        int r = sd_bus_emit_signal(bus, kPath, kManager, "PrepareForSleep", "b", line == "sleep" ? 1 : 0);
        if (r < 0) return fail("emitting PrepareForSleep", r);
        sd_bus_flush(bus);
      }
    }
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
