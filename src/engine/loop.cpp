// The frame loop: one painter ticking at the settings' rate, and the two watchdog tasks.
#include <execinfo.h>

#include <cmath>
#include <condition_variable>
#include <exception>
#include <numeric>

#include "base/format.h"
#include "base/log.h"
#include "engine/compose.h"
#include "engine/painter.h"

namespace glintry::engine {

using namespace std::chrono_literals;

namespace {

constexpr int kIdleRate = 30;  // ticks a second while there is no pipe
constexpr auto kPreviewEvery = 25ms;
constexpr auto kBusyPreviewEvery = 50ms;
constexpr double kBusyLoad = 0.9;
constexpr auto kPanicQuiet = 60s;
constexpr auto kReconnectEvery = 2s;
constexpr auto kAudioEvery = 3s;
constexpr rgb::Colour kBlack{};
constexpr rgb::Colour kWhite{255, 255, 255};

void logErr(const Status& st) {
  if (!st) log::Printf("%v", st.error());
}

std::string stackText() {
  void* frames[32];
  const int n = backtrace(frames, 32);
  // backtrace_symbols allocates the array and its strings as one block, so the single free below
  // releases all of it. When it fails it returns null, the loop is skipped and the text stays
  // empty.
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; names != nullptr && i < n; ++i) {
    out += names[i];
    out += '\n';
  }
  free(names);
  return out;
}

// Runs `pass` every `period` until `stop`; a slow pass delays the next, missed ticks are dropped.
void every(std::stop_token stop, std::chrono::nanoseconds period, const std::function<void()>& pass) {
  std::mutex mu;
  std::condition_variable_any cv;
  while (true) {
    {
      std::unique_lock lock(mu);
      // Nothing notifies this local condition variable, and the predicate is always false, so only
      // the period running out or a stop ends the wait. The first pass therefore comes one period
      // after the start.
      cv.wait_for(lock, stop, period, [] { return false; });
    }
    if (stop.stop_requested()) return;
    pass();
  }
}

}  // namespace

void Engine::Run(std::stop_token stop) {
  const auto kbEvery = timings_.reconnectEvery.count() > 0 ? timings_.reconnectEvery : kReconnectEvery;
  const auto audioEvery = timings_.audioEvery.count() > 0 ? timings_.audioEvery : kAudioEvery;
  std::jthread keyboardWatch(
      [this, kbEvery](std::stop_token st) { every(st, kbEvery, [this] { LookForKeyboard(); }); });
  std::jthread audioWatch(
      [this, audioEvery](std::stop_token st) { every(st, audioEvery, [this] { CheckAudio(); }); });
  // Each jthread hands its task a token of its own, not Run's, so a stop of Run has to be passed
  // on here. Declared after both threads, the callback is destroyed before them and can't touch a
  // thread that is gone.
  std::stop_callback stopWatches(stop, [&] {
    keyboardWatch.request_stop();
    audioWatch.request_stop();
  });
  Painter p(*this);
  std::mutex mu;
  std::condition_variable_any cv;
  while (true) {
    int fps = kIdleRate;
    {
      std::lock_guard lock(mu_);
      // Read anew for each tick, so a changed rate counts from the next wait. The wait starts
      // after painting: at 30 ticks a second it lasts about 33 ms, and the painting time comes on
      // top.
      if (tickRate_ > 0) fps = static_cast<int>(tickRate_);
    }
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, stop, std::chrono::nanoseconds(1s) / fps, [] { return false; });
    }
    if (stop.stop_requested()) break;
    p.Paint(clock_.Now());
  }
  p.Close();
}

Painter::Painter(Engine& e, bool senderTasks) : e_(e), senderTasks_(senderTasks) {}

Painter::~Painter() { Close(); }

// Can be called twice: Run closes the painter and the destructor closes it again, when the empty
// send_ makes it do nothing. The hand-back has to be asked for while the sender still exists.
void Painter::Close() {
  if (!send_) return;
  logErr(send_->Restore());
  send_->Settle();
  send_->Stop();
  send_.reset();
}

// The old sender is settled and stopped before the new one is made. The fields reset below
// describe what the old output showed; kept, they could make the first frame for the new output
// look already handed over.
void Painter::swapSender(std::shared_ptr<rgb::LEDs> out) {
  if (send_) {
    send_->Settle();
    send_->Stop();
  }
  send_ = std::make_unique<Sender>(out, e_.clock_, senderTasks_);
  out_ = std::move(out);
  lit_ = -1;
  cleared_ = false;
  handed_ = false;
}

// Called with the engine's lock released. When the hand-back fails, cleared_ stays false, so a
// later frame that still wants it tries again. Success clears handed_, so the next picture is sent
// even if it equals the last one.
void Painter::restore() {
  if (!send_) return;
  if (auto st = send_->Restore(); !st) {
    e_.lose(out_, st.error());
  } else {
    cleared_ = true;
    handed_ = false;
  }
}

void Painter::Paint(Clock::Mono now) {
  try {
    frame(now);
  } catch (const std::exception& ex) {
    ++panics_;
    // The first failure is logged with a stack. Later ones are logged only when at least 60 s have
    // passed since the failure before, logged or not, so a failure on every tick doesn't flood the
    // log.
    if (panics_ == 1) {
      log::Printf("painting failed: %v\n%s", ex.what(), stackText());
    } else if (now - lastPanic_ >= kPanicQuiet) {
      log::Printf("painting failed %d times; last: %v", panics_, ex.what());
    }
    lastPanic_ = now;
    // The exception has already unwound frame and released its lock, so restore may run here.
    if (send_ && !cleared_) restore();
  }
}

// Reads the engine's state under its lock and releases it before any keyboard write or call to the
// window. Find-keys mode, and sleep or a missing pipe, end the frame early.
void Painter::frame(Clock::Mono now) {
  Engine& e = e_;
  std::unique_lock lock(e.mu_);
  // What the capture received since the last frame joins the queue, whatever this frame shows,
  // so no backlog waits at the sound server.
  if (e.src_) e.src_->Drain();

  // A new output gets a sender of its own; the old one settles with the engine's lock released,
  // so a stalled keyboard write holds up no engine operation.
  if (!send_ || e.out_ != out_) {
    // Copied while locked, as e.out_ may change during the swap. If it does, the next tick sees
    // that it differs from out_ and swaps again.
    auto out = e.out_;
    lock.unlock();
    swapSender(std::move(out));
    lock.lock();
  }

  // Sleep wins over find-keys mode: the keyboard goes back to its own lighting either way.
  if (e.finding_ && !e.asleep_) {
    const int64_t want = e.find_;
    lock.unlock();
    if (!finderOn_) {
      // Find-keys mode writes to out_ directly, past the sender, so the sender is settled first.
      logErr(send_->Restore());
      send_->Settle();
      handed_ = false;
      if (auto* all = dynamic_cast<AllSetter*>(out_.get())) logErr(all->SetAll(kBlack));
      finderOn_ = true;
      lit_ = -1;
      cleared_ = false;
    }
    // Only a change is written: going from LED 5 to LED 8 blackens 5, whitens 8 and flushes. A
    // want of -1 only darkens the LED lit before.
    if (want != lit_) {
      if (lit_ >= 0) logErr(out_->Set(lit_, kBlack));
      if (want >= 0) logErr(out_->Set(want, kWhite));
      if (auto* f = dynamic_cast<rgb::Flusher*>(out_.get())) logErr(f->Flush());
      lit_ = want;
    }
    return;
  }
  if (finderOn_) {
    finderOn_ = false;
    lock.unlock();
    restore();
    lock.lock();
  }

  if (!e.view_ || e.asleep_) {
    // The hand-back below already does what a pending reset asks for.
    e.reset_ = false;
    auto slept = e.slept_;
    lock.unlock();
    if (!cleared_) restore();
    // Engine::Sleep waits on this latch, so it closes only after a successful hand-back. A failed
    // one is tried again on the next tick.
    if (slept && cleared_) {
      lock.lock();
      // The lock was released meanwhile: the computer may have woken, or gone to sleep again with
      // a new latch, and that one must not be closed for this hand-back.
      if (e.slept_ == slept) {
        slept->Close();
        e.slept_.reset();
      }
    }
    return;
  }

  e.takeAudio();
  const bool testing = e.test_ != nullptr;
  detail::Pipe& pipe = *e.view_;
  const std::vector<int>* levels = nullptr;
  if (e.plays_ == Mode::CPU && !testing) {
    e.coreLevels(pipe.eq->Bands(), pipe.eq->Top(), levels_);
    levels = &levels_;
  }
  const bool silent = pipe.Frame(now, levels, pipeFrame_);
  detail::Fill(pipeFrame_, e.off_, base_);
  const detail::Composed c = composer_.Compose({.plays = e.plays_,
                                                .testing = testing,
                                                .equaliser = &base_,
                                                .silent = silent,
                                                .off = &e.off_,
                                                .fadeFor = e.fadeFor_,
                                                .wall = e.clock_.WallNow()},
                                               *e.layers_, now);
  bool quiet = c.quiet;
  const bool fading = c.fading;

  const int wanted = static_cast<int>(e.tickRate_);
  double load = 0;
  // The mean over the cores: 0.5 and 1.0 give 0.75. Without cores the load stays 0, which avoids a
  // division by zero.
  if (!e.cores_.empty()) load = std::accumulate(e.cores_.begin(), e.cores_.end(), 0.0) / e.cores_.size();
  const int fps = rate_.Adapt(now, wanted, pipe.set.Adapt, send_->Cost(), load);
  e.sendRate_ = fps;
  e.slower_ = rate_.slower;
  const auto interval = std::chrono::nanoseconds(1s) / fps;
  const auto idle = pipe.set.Idle;

  const bool paused = e.paused_ && !testing;
  bool reset = e.reset_ || c.layerEnded;
  e.reset_ = false;
  // A hand-back would cut into a running fade, so the request goes back into reset_ for a later
  // tick. This also keeps a layerEnded reported only in this frame.
  if (fading) {
    e.reset_ = reset;
    reset = false;
  }

  bool made = false;
  if (!e.unseen_) {
    const auto every = load >= kBusyLoad ? kBusyPreviewEvery : kPreviewEvery;
    // At most one changed preview goes out every 25 ms, or every 50 ms from a load of 0.9.
    // lastShown_ moves only when a preview is sent, so after a still spell a change shows at the
    // next tick.
    if (!previewed_ || now - lastShown_ >= every) {
      detail::RenderPreview(e.preview_, e.off_, *c.preview, preview_);
      pipe.Bands(preview_.Bands);
      preview_.Alerts = e.layers_->notes.Names();
      if (paused) {
        for (auto& k : preview_.Keys) {
          if (k != "-") k.clear();
        }
        preview_.Off.clear();
        preview_.Alerts.clear();
      }
      made = true;
    }
  }
  lock.unlock();

  if (made && (!previewed_ || !EqualPreview(preview_, lastPreview_))) {
    if (e.ev_) e.ev_->Frame(preview_);
    lastPreview_ = preview_;
    lastShown_ = now;
    previewed_ = true;
  }
  if (reset && !cleared_) restore();
  // A pause ends the frame after the hand-back above, so the keyboard keeps its own lighting.
  // Otherwise the send rate can lie below the tick rate: at 10 sends a second and ticks 30 ms
  // apart, those at 30, 60 and 90 ms send nothing and the one at 120 ms does.
  if (paused || (sent_ && now - lastSent_ < interval)) return;
  lastSent_ = now;
  sent_ = true;
  // Quiet frames are still sent until the quiet has lasted for `idle`; then the keyboard is handed
  // back and nothing more is sent until the quiet ends.
  if (quiet) {
    if (!quiet_) {
      quiet_ = true;
      quietSince_ = now;
    }
    if (!cleared_ && now - quietSince_ >= idle) restore();
    if (cleared_) return;
  } else {
    quiet_ = false;
  }
  cleared_ = false;
  // An unchanged frame wakes no sender, nor does one this task can write without waiting; an
  // earlier write's error still comes back at once.
  const bool unchanged = handed_ && *c.keyboard == handedFrame_ && now - handedAt_ < kRefreshEvery;
  const bool here = !unchanged && send_->WriteHere(*c.keyboard);
  auto st = unchanged || here ? send_->Failure() : send_->Send(c.keyboard);
  // An unchanged frame leaves handedAt_ alone, so its age reaches kRefreshEvery and the frame is
  // written again.
  if (!unchanged) {
    handedFrame_ = *c.keyboard;  // reuses the memory of the frame before
    handedAt_ = now;
    handed_ = true;
  }
  if (!st) e.lose(out_, st.error());
}

}  // namespace glintry::engine
