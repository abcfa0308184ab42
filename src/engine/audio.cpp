// Audio intake: opening a source with a bound on the wait, the sample queue, the audio watchdog,
// and rebuilding the picture pipe.
#include <condition_variable>
#include <numeric>

#include "base/format.h"
#include "base/log.h"
#include "diag/debug.h"
#include "engine/connect.h"
#include "engine/engine.h"
#include "engine/internal.h"

namespace glintry::engine {

using namespace std::chrono_literals;

namespace {

// Used when timings_.captureWait is zero or negative.
constexpr auto kCaptureWait = 10s;
const char kSystemOutput[] = "System output";

}  // namespace

Result<std::shared_ptr<AudioSource>> Engine::capture(const std::string& device) {
  bool idle = false;
  // One opening at a time. After a timeout the flag stays set until the late task answers, so
  // calls in between fail at once instead of piling up threads behind a stuck audio system.
  if (!capturing_->compare_exchange_strong(idle, true)) {
    return Fail(Errorf("the audio system still hasn't answered"));
  }
  // The opening task may outlive this call (and the engine): it holds only shared state.
  struct Answer {
    // Guards the fields below. Because done and abandoned change under it, either the waiter gets
    // the result or the task learns it was abandoned and closes the source itself.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    Result<std::shared_ptr<AudioSource>> result = Fail(Error());
  };
  auto answer = std::make_shared<Answer>();
  const auto began = std::chrono::steady_clock::now();
  std::thread([answer, began, fn = captureFn_ ? captureFn_ : CaptureFn(detail::DefaultCapture),
               queue = audio_, capturing = capturing_, device] {
    // Runs without the lock, as it may block for long. The callback holds its own reference to the
    // queue, so samples can still arrive after this call has returned.
    auto r = fn(device, [queue](std::span<const float> s) { queue->Add(s); });
    bool abandoned = false;
    {
      std::lock_guard lock(answer->mu);
      abandoned = answer->abandoned;
      if (!abandoned) answer->result = r;
      answer->done = true;
    }
    answer->cv.notify_all();
    if (!abandoned) return;
    // Too late: the waiter has given up, so this source is never used.
    capturing->store(false);
    if (r) (*r)->Close();
    log::Printf("the audio system answered after %v",
                std::chrono::round<std::chrono::seconds>(std::chrono::steady_clock::now() - began));
  }).detach();

  const auto wait =
      timings_.captureWait.count() > 0 ? timings_.captureWait : std::chrono::nanoseconds(kCaptureWait);
  std::unique_lock lock(answer->mu);
  // The predicate is checked once more at the deadline, so an answer that just made it still
  // counts. On a timeout the lock is still held while abandoned is set.
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->done; })) {
    answer->abandoned = true;
    return Fail(Errorf("the audio system didn't answer in %v", wait));
  }
  capturing_->store(false);
  auto r = std::move(answer->result);
  lock.unlock();
  const Error* err = r ? nullptr : &r.error();
  diag::Debugf("audio: capture of %s took %v (err %v)", device.empty() ? kSystemOutput : device,
               std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began), err);
  return r;
}

// Closing and opening run without mu_, since opening may take the whole wait; what could have
// changed meanwhile is checked again afterwards.
Status Engine::listen(const settings::Equaliser& set) {
  std::shared_ptr<AudioSource> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(src_);
    src_.reset();
    // The old source's picture stops; a pipe over silence has nothing stale and keeps painting.
    if (old) {
      view_.reset();
      tickRate_ = 0;
    }
  }
  if (old) old->Close();
  audio_->Reset();
  auto r = capture(set.Device);
  const int rate = r ? (*r)->Rate() : 0;
  std::unique_lock lock(mu_);
  audioLost_ = !r;
  if (!r) {
    // Without audio the pictures that need none still play: the pipe runs over silence.
    if (m_.Rows() > 0 && !quitting_) (void)build();
    return Fail(r.error());
  }
  // Quitting may have begun during the wait; the new source is then closed here instead of being
  // stored.
  if (quitting_) {
    lock.unlock();
    (*r)->Close();
    return {};
  }
  src_ = *r;
  rate_ = rate;
  return build();
}

// Called with mu_ held and src_ and rate_ already set. When the pipe can't be made, the old view_
// and tick rate stay.
Status Engine::build() {
  settings::Equaliser s = set_;
  if (plays_ == Mode::CPU && !sysColours_.empty()) s.Colours = sysColours_;
  const int rate = src_ ? rate_ : detail::kSilentRate;
  auto p = detail::NewPipe(m_, rate, view_.get(), s);
  if (!p) return Fail(p.error());
  // Must come before view_ is replaced, as it compares the old pipe's settings with the new.
  if (view_ && (view_->set.Height != s.Height || view_->set.Reserve != s.Reserve)) reset_ = true;
  view_ = *p;
  tickRate_ = std::max<int64_t>(s.FPS, 1);
  return {};
}

void Engine::takeAudio() {
  audio_->Take(taken_);
  // During a test the samples are taken but not analysed. Otherwise view_ must be set once samples
  // arrive.
  if (taken_.empty() || test_) return;
  view_->an->Push(taken_);
}

double Engine::Level() {
  std::lock_guard lock(mu_);
  if (!view_ || view_->eq->levels.empty() || view_->eq->Height() <= 0) return 0;
  const auto& levels = view_->eq->levels;
  const double sum = std::accumulate(levels.begin(), levels.end(), 0.0);
  // The mean level as a share of full height, raised by half: a mean of 40% gives 0.6, and from
  // two thirds up it is 1.
  const double full = static_cast<double>(levels.size()) * view_->eq->Height() * detail::kFine;
  return std::min(sum / full * 1.5, 1.0);
}

void Engine::CheckAudio() {
  auto pass = startMu_->TryPass("audio watchdog");
  if (!pass) return;
  settings::Equaliser set;
  bool lost = false;
  bool skip = false;
  {
    std::lock_guard lock(mu_);
    set = set_;
    lost = audioLost_;
    skip = (!src_ && !audioLost_) || test_ || finding_;
  }
  if (!skip && lost) {
    // Called without mu_, which listen locks itself. A failed capture leaves audioLost_ set, so
    // the next check tries again.
    if (listen(set)) {
      {
        std::lock_guard lock(mu_);
        failed_ = false;
      }
      report({.ID = "audio", .State = Done, .Detail = set.Device.empty() ? kSystemOutput : set.Device});
      report({.ID = "mode", .State = Done});
    }
  }
}

}  // namespace glintry::engine
