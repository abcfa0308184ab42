// The private session bus and the MPRIS player that the media and service tests talk to.
#include "support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace glintry::testing {

namespace {

// Starts a private dbus-daemon on a socket in a fresh folder under /tmp, and serves an MPRIS
// player on such a bus from a thread of its own. The bus must be up first, because the player
// connects to its address. A player's constructor does the whole sd-bus setup on the caller's
// thread and then hands the connection to the loop thread, where the callbacks run. The test and
// those callbacks share the state and the list of calls, both under the mutex.
constexpr int kStartWaitMs = 10'000;
constexpr uint64_t kLoopWaitUs = 20'000;

// sd-bus returns a negated errno on failure, so the sign is turned before strerror: -2 reads as
// errno 2. Zero and positive results pass.
void check(int r, const char* what) {
  if (r < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(-r));
}

}  // namespace

SessionBus::SessionBus() {
  char tmpl[] = "/tmp/glintry-bus-XXXXXX";
  // mkdtemp writes the final name over the six X's, which is why tmpl is a writable array and is
  // copied to dir_ afterwards.
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  const std::string listen = "--address=unix:path=" + dir_ + "/bus";
  int fds[2];
  // O_CLOEXEC closes both pipe ends in the daemon at exec; the copy that dup2 puts on its stdout
  // doesn't carry the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // With --nofork the daemon keeps the pid that fork returned, which the destructor signals and
  // waits for. --print-address sends the address to stdout, here the pipe.
  const char* argv[] = {"dbus-daemon",  "--session",       "--nofork", "--nopidfile",
                        listen.c_str(), "--print-address", nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  // The parent has closed its write end, so a child that exits makes read return 0 and ends the
  // wait early. The limit applies to one poll, not to the whole loop.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, kStartWaitMs) > 0) {
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (line.find('\n') == std::string::npos) throw std::runtime_error("dbus-daemon did not start");
  address_ = line.substr(0, line.find('\n'));
}

SessionBus::~SessionBus() {
  // A pid of -1 must not reach kill, where it means every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

FakePlayer::FakePlayer(const std::string& address, std::string suffix, std::string identity, State s)
    : identity_(std::move(identity)), state_(std::move(s)) {
  // Static because sd-bus keeps a pointer to the table instead of copying it.
  static const sd_bus_vtable root[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Identity", "s", &FakePlayer::getIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END,
  };
  // Three methods share one callback and three properties one getter, which tell them apart by
  // name. The offset 0 hands the getter `this` unshifted.
  static const sd_bus_vtable player[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("PlayPause", "", "", &FakePlayer::onMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Next", "", "", &FakePlayer::onMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Previous", "", "", &FakePlayer::onMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_PROPERTY("PlaybackStatus", "s", &FakePlayer::getProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
      SD_BUS_PROPERTY("Metadata", "a{sv}", &FakePlayer::getProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
      SD_BUS_PROPERTY("Position", "x", &FakePlayer::getProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
      SD_BUS_VTABLE_END,
  };
  check(sd_bus_new(&bus_), "sd_bus_new");
  check(sd_bus_set_address(bus_, address.c_str()), "sd_bus_set_address");
  // Makes sd_bus_start say Hello to the daemon; without that the connection gets no unique name
  // and can't request one.
  check(sd_bus_set_bus_client(bus_, 1), "sd_bus_set_bus_client");
  check(sd_bus_start(bus_), "sd_bus_start");
  check(sd_bus_add_object_vtable(bus_, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", root,
                                 this),
        "root vtable");
  check(sd_bus_add_object_vtable(bus_, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                 player, this),
        "player vtable");
  // Requested after both tables are in place, so whoever sees the name finds the object. With
  // flags 0 a name that is already taken is an error, not a place in a queue.
  check(sd_bus_request_name(bus_, ("org.mpris.MediaPlayer2." + suffix).c_str(), 0), "request name");
  thread_ = std::thread([this] { loop(); });
}

FakePlayer::~FakePlayer() {
  // The order matters: the loop sees the flag within about one wait, and the connection may be
  // released only once its thread has ended.
  quit_ = true;
  thread_.join();
  sd_bus_flush_close_unref(bus_);
}

void FakePlayer::loop() {
  while (!quit_) {
    int r = 0;
    // A positive result means something was processed and more may be queued, so this drains
    // before waiting.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) return;
    sd_bus_wait(bus_, kLoopWaitUs);
  }
}

// Leaves at_ as it was; the modulo in onMethod brings it back into range if the new playlist is
// shorter.
void FakePlayer::Set(State s) {
  std::lock_guard lock(mu_);
  state_ = std::move(s);
}

FakePlayer::State FakePlayer::Get() {
  std::lock_guard lock(mu_);
  return state_;
}

std::vector<std::string> FakePlayer::Calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

int FakePlayer::getIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* user,
                            sd_bus_error*) {
  // Needs no lock, as identity_ isn't written after construction.
  return sd_bus_message_append_basic(reply, 's', static_cast<FakePlayer*>(user)->identity_.c_str());
}

int FakePlayer::getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                            void* user, sd_bus_error*) {
  auto* self = static_cast<FakePlayer*>(user);
  // Held until the reply is built, so one answer never mixes two states.
  std::lock_guard lock(self->mu_);
  const State& s = self->state_;
  if (std::strcmp(property, "PlaybackStatus") == 0)
    return sd_bus_message_append_basic(reply, 's', s.Status.c_str());
  if (std::strcmp(property, "Position") == 0) return sd_bus_message_append_basic(reply, 'x', &s.PositionUs);
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  // An empty value leaves its key out, and the 0 counts as success.
  auto text = [&](const char* key, const std::string& v) {
    return v.empty() ? 0 : sd_bus_message_append(reply, "{sv}", key, "s", v.c_str());
  };
  if ((r = text("xesam:title", s.Title)) < 0 || (r = text("xesam:album", s.Album)) < 0 ||
      (r = text("mpris:artUrl", s.ArtURL)) < 0)
    return r;
  if (s.LengthUs != 0 && (r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", s.LengthUs)) < 0)
    return r;
  if (!s.Artists.empty()) {
    std::vector<char*> strv;
    for (const auto& a : s.Artists) strv.push_back(const_cast<char*>(a.c_str()));
    strv.push_back(nullptr);
    // Built by hand because the number of artists varies. The variant closes before the entry
    // around it.
    if ((r = sd_bus_message_open_container(reply, 'e', "sv")) < 0 ||
        (r = sd_bus_message_append_basic(reply, 's', "xesam:artist")) < 0 ||
        (r = sd_bus_message_open_container(reply, 'v', "as")) < 0 ||
        (r = sd_bus_message_append_strv(reply, strv.data())) < 0 ||
        (r = sd_bus_message_close_container(reply)) < 0 || (r = sd_bus_message_close_container(reply)) < 0)
      return r;
  }
  // A key of a type nobody reads, which readers must step over.
  if ((r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", 7)) < 0) return r;
  return sd_bus_message_close_container(reply);
}

int FakePlayer::onMethod(sd_bus_message* m, void* user, sd_bus_error*) {
  auto* self = static_cast<FakePlayer*>(user);
  const std::string member = sd_bus_message_get_member(m);
  {
    std::lock_guard lock(self->mu_);
    State& s = self->state_;
    self->calls_.push_back(member);
    if (member == "PlayPause") {
      // Any status other than "Playing" becomes "Playing", "Stopped" included.
      s.Status = s.Status == "Playing" ? "Paused" : "Playing";
    } else if (!s.Playlist.empty()) {
      const size_t n = s.Playlist.size();
      // With 3 titles at position 0, Next gives 1 and Previous (0 + 3 - 1) % 3 = 2. Adding n first
      // keeps the unsigned value from wrapping below zero.
      self->at_ = member == "Next" ? (self->at_ + 1) % n : (self->at_ + n - 1) % n;
      s.Title = s.Playlist[self->at_];
      s.PositionUs = 0;
    }
  }
  return sd_bus_reply_method_return(m, "");
}

}  // namespace glintry::testing
