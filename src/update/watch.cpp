// The release check's task.
#include "update/watch.h"

#include "base/log.h"

namespace glintry::update {

void Watch(std::stop_token stop, const Clock& clock, const WatchOptions& o) {
  if (o.built.empty()) return;
  std::chrono::nanoseconds wait = kFirstCheck;
  while (clock.SleepFor(wait, stop)) {
    // Set before the switch is asked, so a look that is switched off also waits a day, even after
    // a failure.
    wait = kDaily;
    if (o.enabled && !o.enabled()) continue;
    auto r = Latest(o.feed, stop);
    if (!r) {
      // A look that fails once a stop is requested ends the task without a log line.
      if (stop.stop_requested()) return;
      log::Printf("%v", r.error());
      wait = kRetry;
      continue;
    }
    if (Newer(*r, o.version, o.built) && o.found) o.found(*r);
  }
}

}  // namespace glintry::update
