// The Linux capture backend: PulseAudio's client library, which also speaks to PipeWire's pulse
// server. The system output is the monitor of the default output; named inputs are sources.
#include <sys/time.h>

#include <mutex>
#include <string>

#include "base/format.h"
#include "capture/pulse_lib.h"
#include "capture/source.h"

namespace glintry::capture {
namespace {

constexpr const char* kClientName = "glintry Pro";
constexpr const char* kStreamName = "glintry Pro equaliser";
constexpr const char* kSystemOutput = "@DEFAULT_MONITOR@";

// The failures of capturing the system output, each with the words that name it.
constexpr std::string_view kConnecting = "connecting to the sound server";
constexpr std::string_view kFindingOutput = "finding the default output";
constexpr std::string_view kListening = "listening to the default output's monitor";

// The library's functions. Only called once an entry point below has loaded them.
const PulseLib& pa() { return **LoadPulse(); }

// "system audio: %s (%s)": the step's words and the sound server's reason.
Error systemAudio(std::string_view words, std::string_view why) {
  return Errorf("system audio: %s (%s)", words, why);
}
Error systemAudio(std::string_view words, int code) {
  if (code == 0) return Errorf("system audio: %s", words);
  return systemAudio(words, pa().pa_strerror(code));
}

// An error of the sound server's library, passed on as its own words.
Error library(int code) { return Error(pa().pa_strerror(code)); }

// "%s: connecting to the sound server (%s)": what was asked for, and the sound server's reason.
Error unreached(std::string_view what, std::string_view why) {
  return Errorf("%s: %s (%s)", what, kConnecting, why);
}
Error unreached(std::string_view what, int code) { return unreached(what, pa().pa_strerror(code)); }

// One connection to the sound server: a main loop run by whoever uses the connection, a
// context, and one deadline for everything asked of it while connecting. Not for two threads at
// once: its owner serialises the calls.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  // Connects, waiting at most until `deadline` (kept for the waits that follow). Returns 0 or
  // the library's error code.
  int Connect(std::chrono::steady_clock::time_point deadline) {
    loop_ = pa().pa_mainloop_new();
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    ctx_ = pa().pa_context_new(pa().pa_mainloop_get_api(loop_), kClientName);
    if (ctx_ == nullptr) return PA_ERR_INTERNAL;
    if (pa().pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return pa().pa_context_errno(ctx_);
    armTimer(deadline);
    bool ready = Wait([&] {
      pa_context_state_t s = pa().pa_context_get_state(ctx_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready) return PA_ERR_TIMEOUT;
    if (pa().pa_context_get_state(ctx_) != PA_CONTEXT_READY) return pa().pa_context_errno(ctx_);
    return 0;
  }

  // Runs the loop until `done` holds; false when the deadline came first. Every callback that
  // changes what `done` reads runs inside the loop, so it is asked again after each round.
  template <class Pred>
  bool Wait(Pred done) {
    while (!done()) {
      if (timedOut_) return false;
      if (pa().pa_mainloop_iterate(loop_, 1, nullptr) < 0) return false;
    }
    return true;
  }

  // Waits for an operation to end; false on time-out (the operation is cancelled).
  bool Finish(pa_operation* op) {
    if (op == nullptr) return true;
    bool done = Wait([&] { return pa().pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) pa().pa_operation_cancel(op);
    pa().pa_operation_unref(op);
    return done;
  }

  // Dispatches what has arrived, without waiting. A round reads about one packet, and a frame
  // finds a few; the bound only keeps a flood from holding the caller for long.
  void Poll() {
    constexpr int kRounds = 64;
    for (int i = 0; i < kRounds; ++i) {
      if (pa().pa_mainloop_iterate(loop_, 0, nullptr) <= 0) return;
    }
  }

  // Lists the sources; the error code is 0 on success.
  std::pair<std::vector<DeviceInfo>, int> Sources() {
    struct Listing {
      std::vector<DeviceInfo> devices;
      bool failed = false;
    } listing;
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
      auto* l = static_cast<Listing*>(data);
      if (eol < 0) l->failed = true;
      if (eol == 0 && info != nullptr) {
        l->devices.push_back(DeviceInfo{info->name != nullptr ? info->name : "",
                                        info->description != nullptr ? info->description : ""});
      }
    };
    if (!Finish(pa().pa_context_get_source_info_list(ctx_, onSource, &listing))) return {{}, PA_ERR_TIMEOUT};
    if (listing.failed) return {{}, pa().pa_context_errno(ctx_)};
    return {std::move(listing.devices), 0};
  }

  // Ends the connection's deadline: what follows runs without one.
  void Disarm() {
    if (timer_ != nullptr) {
      pa().pa_mainloop_get_api(loop_)->time_free(timer_);
      timer_ = nullptr;
    }
  }

  // Disconnects and frees everything; safe to call twice.
  void Close() {
    if (loop_ == nullptr) return;
    Disarm();
    if (ctx_ != nullptr) {
      pa().pa_context_disconnect(ctx_);
      pa().pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    pa().pa_mainloop_free(loop_);
    loop_ = nullptr;
  }

  pa_mainloop* loop() const { return loop_; }
  pa_context* context() const { return ctx_; }

 private:
  void armTimer(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    timeval tv{};
    pa().pa_gettimeofday(&tv);
    pa().pa_timeval_add(&tv, left.count() > 0 ? static_cast<pa_usec_t>(left.count()) : 0);
    timer_ = pa().pa_mainloop_get_api(loop_)->time_new(
        pa().pa_mainloop_get_api(loop_), &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          static_cast<Connection*>(data)->timedOut_ = true;
        },
        this);
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_time_event* timer_ = nullptr;
  bool timedOut_ = false;
};

// A capture stream on its own connection. The sample callback runs inside Drain.
class PulseSource final : public Source {
 public:
  explicit PulseSource(SampleFn fn) : fn_(std::move(fn)) { mono_.reserve(kMonoCapacity); }
  ~PulseSource() override { Close(); }

  // Connects and starts capturing from `device` (the system output when empty); on failure
  // returns which part failed and the library's code, and the caller closes the source.
  struct Failure {
    enum class Part { kServer, kListing, kNoMatch, kStream } part;
    int code = 0;
  };
  std::optional<Failure> Open(std::string_view device) {
    std::lock_guard lock(mu_);
    auto failure = open(device);
    conn_.Disarm();  // the deadline ends here, whatever happened
    return failure;
  }

  int Rate() const override { return rate_; }

  void Drain() override {
    std::lock_guard lock(mu_);
    if (stream_ != nullptr) conn_.Poll();
  }

  void Close() override {
    std::lock_guard lock(mu_);
    if (stream_ != nullptr) {
      pa().pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa().pa_stream_disconnect(stream_);
      pa().pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    conn_.Close();
  }

 private:
  // Open's work.
  std::optional<Failure> open(std::string_view device) {
    auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    if (int code = conn_.Connect(deadline)) return Failure{Failure::Part::kServer, code};
    std::string target = kSystemOutput;
    if (!device.empty()) {
      auto [devices, code] = conn_.Sources();
      if (code != 0) return Failure{Failure::Part::kListing, code};
      auto found = FindDevice(devices, device);
      if (!found) return Failure{Failure::Part::kNoMatch, 0};
      target = devices[*found].name;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kRate),
                              static_cast<uint8_t>(kChannels)};
    stream_ = pa().pa_stream_new(conn_.context(), kStreamName, &spec, nullptr);
    if (stream_ == nullptr) return Failure{Failure::Part::kStream, pa().pa_context_errno(conn_.context())};
    pa().pa_stream_set_read_callback(stream_, &PulseSource::onRead, this);
    const auto fragment = std::chrono::duration_cast<std::chrono::microseconds>(kFragment);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize =
        static_cast<uint32_t>(pa().pa_usec_to_bytes(static_cast<pa_usec_t>(fragment.count()), &spec));
    if (pa().pa_stream_connect_record(stream_, target.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return Failure{Failure::Part::kStream, pa().pa_context_errno(conn_.context())};
    }
    bool answered = conn_.Wait([&] {
      pa_stream_state_t s = pa().pa_stream_get_state(stream_);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!answered) return Failure{Failure::Part::kStream, PA_ERR_TIMEOUT};
    if (pa().pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return Failure{Failure::Part::kStream, pa().pa_context_errno(conn_.context())};
    }
    if (const pa_sample_spec* got = pa().pa_stream_get_sample_spec(stream_); got != nullptr) {
      rate_ = static_cast<int>(got->rate);
    }
    return std::nullopt;
  }

  // Runs inside Drain: hands each fragment over, mixed to mono.
  static void onRead(pa_stream* s, size_t, void* data) {
    auto* self = static_cast<PulseSource*>(data);
    while (pa().pa_stream_readable_size(s) > 0) {
      const void* bytes = nullptr;
      size_t n = 0;
      if (pa().pa_stream_peek(s, &bytes, &n) < 0 || n == 0) return;
      // A hole (no data, only a length) is skipped: there is nothing to draw from it.
      if (bytes != nullptr) {
        MixToMono(std::span(static_cast<const float*>(bytes), n / sizeof(float)), self->mono_);
        self->fn_(self->mono_);
      }
      pa().pa_stream_drop(s);
    }
  }

  Connection conn_;
  pa_stream* stream_ = nullptr;
  SampleFn fn_;
  std::vector<float> mono_;
  int rate_ = kRate;
  std::mutex mu_;  // one of Open, Drain and Close at a time: the connection is not thread-safe
};

}  // namespace

Result<std::unique_ptr<Source>> Start(std::string_view device, SampleFn fn) {
  if (auto lib = LoadPulse(); !lib) {
    if (device.empty()) return Fail(systemAudio(kConnecting, lib.error().Message()));
    return Fail(unreached(Sprintf("audio input %q", device), lib.error().Message()));
  }
  auto source = std::make_unique<PulseSource>(std::move(fn));
  auto failure = source->Open(device);
  if (!failure) return source;
  source->Close();
  using Part = PulseSource::Failure::Part;
  switch (failure->part) {
    case Part::kNoMatch:
    case Part::kListing:
      return Fail(Errorf("no input device matching %q", device));
    case Part::kServer:
      if (device.empty()) return Fail(systemAudio(kConnecting, failure->code));
      return Fail(unreached(Sprintf("audio input %q", device), failure->code));
    case Part::kStream:
      if (!device.empty()) return Fail(library(failure->code));
      if (failure->code == PA_ERR_NOENTITY) return Fail(systemAudio(kFindingOutput, failure->code));
      return Fail(systemAudio(kListening, failure->code));
  }
  return Fail(library(failure->code));
}

Result<std::vector<std::string>> Devices() {
  if (auto lib = LoadPulse(); !lib) return Fail(unreached("audio inputs", lib.error().Message()));
  Connection conn;
  if (int code = conn.Connect(std::chrono::steady_clock::now() + kAnswerWait)) {
    return Fail(unreached("audio inputs", code));
  }
  auto [devices, code] = conn.Sources();
  if (code != 0) return Fail(library(code));
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.description.empty() ? d.name : d.description);
  return names;
}

Result<std::string> Server(std::chrono::milliseconds wait) {
  if (auto lib = LoadPulse(); !lib) return Fail(unreached("sound server", lib.error().Message()));
  Connection conn;
  if (int code = conn.Connect(std::chrono::steady_clock::now() + wait)) {
    return Fail(unreached("sound server", code));
  }
  std::string name;
  auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
    auto* n = static_cast<std::string*>(data);
    if (info != nullptr) {
      *n = info->server_name != nullptr ? info->server_name : "";
      if (info->server_version != nullptr && *info->server_version != '\0') {
        *n += std::string(n->empty() ? "" : " ") + info->server_version;
      }
    }
  };
  if (!conn.Finish(pa().pa_context_get_server_info(conn.context(), onInfo, &name))) {
    return Fail(library(PA_ERR_TIMEOUT));
  }
  return name;
}

}  // namespace glintry::capture
