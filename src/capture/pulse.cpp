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

// One connection to the sound server: a threaded main loop, a context, and one deadline for
// everything asked of it while connecting. Every member is used with the loop locked, except
// where a comment says otherwise.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  // Connects, waiting at most until `deadline` (kept for the waits that follow). Returns 0 or
  // the library's error code; from the moment the loop runs, it stays locked for the caller.
  int Connect(std::chrono::steady_clock::time_point deadline) {
    loop_ = pa().pa_threaded_mainloop_new();
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    ctx_ = pa().pa_context_new(pa().pa_threaded_mainloop_get_api(loop_), kClientName);
    if (ctx_ == nullptr) return PA_ERR_INTERNAL;
    pa().pa_context_set_state_callback(ctx_, &Connection::signal, this);
    if (pa().pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return pa().pa_context_errno(ctx_);
    pa().pa_threaded_mainloop_lock(loop_);
    locked_ = true;
    if (pa().pa_threaded_mainloop_start(loop_) < 0) return PA_ERR_INTERNAL;
    started_ = true;
    armTimer(deadline);
    bool ready = Wait([&] {
      pa_context_state_t s = pa().pa_context_get_state(ctx_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready) return PA_ERR_TIMEOUT;
    if (pa().pa_context_get_state(ctx_) != PA_CONTEXT_READY) return pa().pa_context_errno(ctx_);
    return 0;
  }

  // Waits (locked) until `done` holds; false when the deadline came first.
  template <class Pred>
  bool Wait(Pred done) {
    while (!done()) {
      if (timedOut_) return false;
      pa().pa_threaded_mainloop_wait(loop_);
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

  // Lists the sources; the error code is 0 on success.
  std::pair<std::vector<DeviceInfo>, int> Sources() {
    struct Listing {
      Connection* self;
      std::vector<DeviceInfo> devices;
      bool failed = false;
    } listing{this, {}, false};
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
      auto* l = static_cast<Listing*>(data);
      if (eol < 0) l->failed = true;
      if (eol == 0 && info != nullptr) {
        l->devices.push_back(DeviceInfo{info->name != nullptr ? info->name : "",
                                        info->description != nullptr ? info->description : ""});
      }
      pa().pa_threaded_mainloop_signal(l->self->loop_, 0);
    };
    if (!Finish(pa().pa_context_get_source_info_list(ctx_, onSource, &listing))) return {{}, PA_ERR_TIMEOUT};
    if (listing.failed) return {{}, pa().pa_context_errno(ctx_)};
    return {std::move(listing.devices), 0};
  }

  // Ends the connection's deadline: what follows runs without one.
  void Disarm() {
    if (timer_ != nullptr) {
      pa().pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
      timer_ = nullptr;
    }
  }

  void Unlock() {
    if (locked_) pa().pa_threaded_mainloop_unlock(loop_);
    locked_ = false;
  }
  void Lock() {
    if (!locked_) pa().pa_threaded_mainloop_lock(loop_);
    locked_ = true;
  }

  // Disconnects and frees everything. Not from the loop's own thread. Loop locked or not.
  void Close() {
    if (loop_ == nullptr) return;
    if (started_) Lock();
    Disarm();
    if (ctx_ != nullptr) {
      pa().pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa().pa_context_disconnect(ctx_);
      pa().pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    Unlock();
    if (started_) pa().pa_threaded_mainloop_stop(loop_);
    pa().pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    started_ = false;
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return ctx_; }

  // A state or operation callback: wakes whoever waits. Runs on the loop's thread.
  static void signal(pa_context*, void* self) {
    pa().pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop_, 0);
  }

 private:
  void armTimer(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    timeval tv{};
    pa().pa_gettimeofday(&tv);
    pa().pa_timeval_add(&tv, left.count() > 0 ? static_cast<pa_usec_t>(left.count()) : 0);
    timer_ = pa().pa_threaded_mainloop_get_api(loop_)->time_new(
        pa().pa_threaded_mainloop_get_api(loop_), &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* self = static_cast<Connection*>(data);
          self->timedOut_ = true;
          pa().pa_threaded_mainloop_signal(self->loop_, 0);
        },
        this);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_time_event* timer_ = nullptr;
  bool started_ = false;
  bool locked_ = false;  // touched only by the thread that drives the connection
  bool timedOut_ = false;
};

// A capture stream on its own connection. The sample callback runs on the loop's thread.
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
    auto failure = open(device);
    // The deadline ends here, and the loop is left unlocked whatever happened.
    conn_.Disarm();
    conn_.Unlock();
    return failure;
  }

  int Rate() const override { return rate_; }

  void Close() override {
    std::lock_guard lock(closeMu_);
    if (conn_.loop() == nullptr) return;
    conn_.Lock();
    if (stream_ != nullptr) {
      pa().pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa().pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa().pa_stream_disconnect(stream_);
      pa().pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    conn_.Close();
  }

 private:
  // Open's work; returns with the loop locked once the connection was made.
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
    pa().pa_stream_set_state_callback(
        stream_,
        [](pa_stream*, void* self) {
          pa().pa_threaded_mainloop_signal(static_cast<PulseSource*>(self)->conn_.loop(), 0);
        },
        this);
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

  // Runs on the loop's thread with the loop locked: hands each fragment over, mixed to mono.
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
  std::mutex closeMu_;  // two Close calls at once must not free twice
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
  struct Asked {
    Connection* conn;
    std::string name;
  } asked{&conn, {}};
  auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
    auto* a = static_cast<Asked*>(data);
    if (info != nullptr) {
      a->name = info->server_name != nullptr ? info->server_name : "";
      if (info->server_version != nullptr && *info->server_version != '\0') {
        a->name += std::string(a->name.empty() ? "" : " ") + info->server_version;
      }
    }
    pa().pa_threaded_mainloop_signal(a->conn->loop(), 0);
  };
  if (!conn.Finish(pa().pa_context_get_server_info(conn.context(), onInfo, &asked))) {
    return Fail(library(PA_ERR_TIMEOUT));
  }
  return asked.name;
}

}  // namespace glintry::capture
