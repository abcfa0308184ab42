// Starting, using and stopping a private PulseAudio daemon for tests.
#include "support/pulse_daemon.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include "base/format.h"

// Runs a throwaway PulseAudio process whose socket, log and settings sit in one temporary folder,
// and gives tests tones to play into it and a way to measure them. Start fills in a PulseDaemon
// step by step, so its destructor can undo whatever was reached, on failure as well as at the end
// of a test. Use points this process's environment at the daemon, while Play connects by explicit
// address and needs no Use. StereoTone and ToneAmplitude are plain arithmetic and touch no daemon.
extern char** environ;

namespace glintry::testing {
namespace {

constexpr auto kStartWait = std::chrono::seconds(15);  // a loaded CI machine can be slow
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr pa_usec_t kPlayLatencyUs = 50'000;

// Tries a real connection, since a socket file can exist before anything listens on it. The
// connection is closed at once, whatever the outcome.
bool accepts(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the field holds, so the zero from addr{} still ends the path.
  socketPath.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Result<std::unique_ptr<PulseDaemon>> PulseDaemon::Start(std::vector<Sink> sinks) {
  // Owned from the first step: each early return below runs the destructor, which goes by pid_ and
  // folder_ to see what there is to clean up.
  std::unique_ptr<PulseDaemon> d(new PulseDaemon());
  char tmpl[] = "/tmp/glintry-pulse.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return Fail(Errorf("making the daemon's folder: %s", std::strerror(errno)));
  d->folder_ = tmpl;
  const std::string socket = d->folder_ + "/native";
  d->server_ = "unix:" + socket;
  const std::string log = d->folder_ + "/daemon.log";

  std::vector<std::string> args = {
      "pulseaudio",
      "-n",  // no default.pa: only the modules below
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--use-pid-file=no",
      "--system=no",
      "--disable-shm=yes",
      "--log-target=stderr",
      "--log-level=notice",
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
  };
  // The double quotes keep the property list one module argument, and the single quotes keep a
  // description with a space, such as "Null Output", one value.
  for (const Sink& s : sinks) {
    args.push_back("-L");
    // Descriptions are test-chosen words without quotes of their own.
    args.push_back("module-null-sink sink_name=" + s.name + " sink_properties=\"device.description='" +
                   s.description + "'\"");
  }
  // The daemon's own runtime, state and configuration folders, so that it touches nothing of
  // the user's (or root's) and leaves nothing behind.
  std::vector<std::string> env = {
      "HOME=" + d->folder_,
      "XDG_RUNTIME_DIR=" + d->folder_,
      "XDG_CONFIG_HOME=" + d->folder_ + "/config",
      "PULSE_RUNTIME_PATH=" + d->folder_ + "/runtime",
      "PULSE_STATE_PATH=" + d->folder_ + "/state",
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);

  // These arrays point into the strings of args and env, so neither vector may change between here
  // and the spawn.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open above: it copies what standard output is at that moment, so the daemon's
  // messages on standard error reach daemon.log, where Log() reads them.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  int err = posix_spawnp(&d->pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    // The pid is unspecified after a failed spawn, and the destructor would signal any positive
    // value.
    d->pid_ = -1;
    return Fail(Errorf("starting pulseaudio: %s", std::strerror(err)));
  }

  auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (!accepts(socket)) {
    int status = 0;
    // WNOHANG gives 0 while the daemon runs. Its pid here means it has exited and been reaped, so
    // pid_ is cleared lest the destructor signal a number the system may have given to another
    // process.
    if (::waitpid(d->pid_, &status, WNOHANG) == d->pid_) {
      d->pid_ = -1;
      return Fail(Errorf("pulseaudio exited at start:\n%s", d->Log()));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // pid_ stays set, so the destructor stops the daemon that is still running. The log is read
      // into the message before that removes the folder.
      return Fail(Errorf("pulseaudio didn't listen within %v:\n%s", kStartWait, d->Log()));
    }
    std::this_thread::sleep_for(kPoll);
  }
  return d;
}

PulseDaemon::~PulseDaemon() {
  if (used_) {
    if (oldServer_) {
      ::setenv("PULSE_SERVER", oldServer_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Polls for up to 5 seconds after SIGTERM, then kills and waits without a limit, so the child
    // is reaped before its folder is removed.
    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  if (!folder_.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void PulseDaemon::Use() {
  // Only the first call saves the old value; a second would otherwise save this daemon's own
  // address. An empty oldServer_ means the variable was unset, and it is then unset again.
  if (!used_) {
    if (const char* old = std::getenv("PULSE_SERVER")) oldServer_ = old;
    used_ = true;
  }
  ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

Status PulseDaemon::Play(const std::string& sink, std::span<const float> stereo, int rate) const {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rate), 2};
  int err = 0;
  // A short buffer: the null sink otherwise plays at its default latency of seconds, and the
  // drain waits for all of it.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // 50 ms in bytes: at 48000 Hz that is 2400 frames of two 4-byte floats, 19200 bytes. The fields
  // set to -1 leave the choice to the server.
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlayLatencyUs, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_simple* s = pa_simple_new(server_.c_str(), "glintry test", PA_STREAM_PLAYBACK, sink.c_str(), "tone",
                               &spec, nullptr, &attr, &err);
  if (s == nullptr) return Fail(Errorf("playing into %s: %s", sink, pa_strerror(err)));
  Status result;
  // The write returns once the samples are handed over, so the drain is what waits for them to be
  // played. It is skipped when the write failed, which keeps the first error in err.
  if (pa_simple_write(s, stereo.data(), stereo.size_bytes(), &err) < 0 || pa_simple_drain(s, &err) < 0) {
    result = Fail(Errorf("playing into %s: %s", sink, pa_strerror(err)));
  }
  pa_simple_free(s);
  return result;
}

std::string PulseDaemon::Log() const {
  std::ifstream in(folder_ + "/daemon.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<float> StereoTone(double hz, int rate, double seconds, float amplitude, float rightAmplitude) {
  // A fraction of a frame is dropped. Half a second at 48000 Hz gives 24000 frames, so 48000
  // floats.
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    float v =
        amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    out[2 * i] = v;
    out[2 * i + 1] = v * rightAmplitude;
  }
  return out;
}

// Takes one channel, not interleaved stereo. With hz a quarter of rate, coeff is about 0 and the
// samples 0, 1, 0, -1 leave s1 = -2 and s2 = 0: power 4, and 2 * 2 / 4 = 1, the sine's amplitude.
// The result is exact for whole cycles; a partial cycle at the end shifts it.
double ToneAmplitude(std::span<const float> samples, double hz, int rate) {
  if (samples.empty()) return 0;
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Rounding can take a power near zero slightly below it, and the square root would then be NaN.
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

}  // namespace glintry::testing
