// The timed lights-off's timer task.
#include "app/lights_off.h"

#include "app/tray.h"
#include "diag/tasks.h"

namespace glintry::app {

// Runs one task that sleeps until the armed end time and then calls resume. Arm and Cancel change
// the end time, move the generation on and stop the current sleep, and the task compares
// generations to tell a new end time from one it has dealt with. Destruction stops the sleep and
// joins the task with the mutex released, since the task needs it to finish.
LightsOff::LightsOff(const Clock& clock, std::function<void()> resume)
    : clock_(clock), resume_(std::move(resume)), task_([this](std::stop_token stop) { run(stop); }) {}

LightsOff::~LightsOff() {
  task_.request_stop();
  {
    std::lock_guard lock(mu_);
    look_.request_stop();
  }
  task_ = {};
}

void LightsOff::Arm(Clock::Wall until) {
  {
    std::lock_guard lock(mu_);
    until_ = until;
    ++generation_;
    // The task sleeps on a copy that shares this stop state, so the stop reaches it; the next
    // sleep needs a fresh source.
    look_.request_stop();
    look_ = {};
  }
  changed_.notify_all();
}

void LightsOff::Cancel() {
  {
    std::lock_guard lock(mu_);
    until_ = {};
    ++generation_;
    look_.request_stop();
    look_ = {};
  }
  changed_.notify_all();
}

Clock::Wall LightsOff::Until() {
  std::lock_guard lock(mu_);
  return until_;
}

void LightsOff::run(std::stop_token stop) {
  diag::Task named("lights-off timer");
  std::unique_lock lock(mu_);
  uint64_t seen = 0;  // the generation before any Arm, even one made before this task ran
  while (!stop.stop_requested()) {
    if (until_ == Clock::Wall{} || generation_ == seen) {
      // Nothing armed since the last look ended.
      changed_.wait(lock, stop, [&] { return generation_ != seen && until_ != Clock::Wall{}; });
      continue;
    }
    // An Arm during the sleep moves the generation from, say, 1 to 2, so the outer loop sees a
    // difference and takes the new time.
    seen = generation_;
    const Clock::Wall t = until_;
    std::stop_source look = look_;
    for (;;) {
      const auto wait = PauseWait(t, clock_.WallNow());
      lock.unlock();
      std::stop_callback cut(stop, [look]() mutable { look.request_stop(); });
      bool slept = clock_.SleepFor(wait, look.get_token());
      lock.lock();
      if (!slept || stop.stop_requested()) break;
      ResumeStep step = ResumeAt(t, until_, clock_.WallNow());
      if (step.kind == ResumeStep::Kind::Ignore) break;
      if (step.kind == ResumeStep::Kind::Wait) continue;
      // Cleared before the call, so an Arm made inside resume is kept and seen as a new
      // generation.
      until_ = {};
      ++generation_;
      seen = generation_;
      lock.unlock();
      resume_();
      lock.lock();
      break;
    }
  }
}

}  // namespace glintry::app
