// Sleep and wake from logind: PrepareForSleep on the system bus, with a delay inhibitor taken while
// awake and let go once the keyboard has been handed back.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "base/log.h"
#include "diag/tasks.h"
#include "window/internal.h"

namespace glintry::window {

namespace {

using namespace std::chrono_literals;

// How long one wait for the bus lasts before the task looks whether it should stop.
constexpr uint64_t kBusWaitMicros = 250'000;

// Follows logind's sleep signal so the rest of the program can act before the machine sleeps and
// after it wakes. SleepWatch gives run() to its task, which opens the system bus, subscribes
// onPrepare and then pumps the bus until asked to stop. A Watch carries the shared state: the bus,
// the inhibitor descriptor (-1 when none is held) and the callback, which runs on that task.
struct Watch {
  sd_bus* bus = nullptr;
  int inhibitor = -1;
  std::function<void(bool)> changed;

  void inhibit() {
    if (inhibitor >= 0) return;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &err, &reply, "ssss", "sleep",
                               "glintry Pro", "hands the keyboard back to its own lighting", "delay");
    int fd = -1;
    // The reply owns the descriptor it carries and closes it when unreferenced, so a duplicate is
    // kept; 3 keeps it clear of the standard streams.
    if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) inhibitor = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r < 0)
      log::Printf("sleep: taking the delay inhibitor: %s", err.message ? err.message : std::strerror(-r));
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
  }

  void release() {
    if (inhibitor >= 0) ::close(inhibitor);
    inhibitor = -1;
  }
};

int onPrepare(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* w = static_cast<Watch*>(data);
  int sleeping = 0;
  if (sd_bus_message_read(m, "b", &sleeping) < 0) return 0;
  // The callback must return before release(): closing the inhibitor tells logind that sleep may
  // go ahead.
  w->changed(sleeping != 0);
  if (sleeping) {
    w->release();
  } else {
    w->inhibit();
  }
  return 0;
}

void run(std::stop_token stop, std::function<void(bool)> changed) {
  diag::Task named("sleep watch");
  Watch w{.changed = std::move(changed)};
  if (int r = sd_bus_open_system(&w.bus); r < 0) {
    log::Printf("no system bus (%s): sleep and wake are not followed", std::strerror(-r));
    return;
  }
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_match_signal(w.bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepare, &w);
  if (r < 0) {
    log::Printf("no system bus (%s): sleep and wake are not followed", std::strerror(-r));
  } else {
    w.inhibit();
    while (!stop.stop_requested()) {
      r = sd_bus_process(w.bus, nullptr);
      if (r < 0) break;
      // A positive result means something was handled and more may be queued, so the wait is
      // reached only at 0. It ends after 250 ms at the latest, when the stop request is looked at
      // again.
      if (r > 0) continue;
      if (sd_bus_wait(w.bus, kBusWaitMicros) < 0) break;
    }
  }
  w.release();
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(w.bus);
}

}  // namespace

SleepWatch::SleepWatch(std::function<void(bool sleeping)> changed)
    : task_([changed = std::move(changed)](std::stop_token stop) { run(stop, changed); }) {}

SleepWatch::~SleepWatch() = default;

}  // namespace glintry::window
