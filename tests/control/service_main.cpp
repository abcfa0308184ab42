// A service without a window for the process tests: "serve" runs a headless service on the
// simulated keyboard until SIGTERM or `quit`; "call <request>" sends one request line and prints
// the answer.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/headless.h"
#include "control/client.h"
#include "control/wire.h"
#include "engine/fake.h"

namespace {

using namespace glintry;

// The shell's loop runs on the main thread as in the application; SIGTERM, SIGINT and the control
// command `quit` end it, and the service then shuts down.
int serve() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  auto shell = std::make_shared<app::HeadlessShell>();
  app::App a(
      app::Options{.shell = shell, .devices = [](engine::Engine& e) { e.UseFake("Process Keyboard"); }});
  if (!a.ServiceStartup()) return 1;
  std::thread signals([shell, set] {
    int sig = 0;
    sigwait(&set, &sig);
    if (sig != 0) shell->Quit();
  });
  std::printf("ready\n");
  std::fflush(stdout);
  shell->Run();
  const bool ended = a.ServiceShutdown().has_value();
  // The signal task is not waited for after a quit: the process ends with it.
  signals.detach();
  return ended ? 0 : 1;
}

int call(const char* request) {
  auto path = control::SocketPath();
  if (!path) return 2;
  control::testing::Client c(*path);
  if (!c.Connected()) return 2;
  c.Write(std::string(request) + "\n");
  for (const auto& line : c.Lines()) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  if (argc == 3 && std::strcmp(argv[1], "call") == 0) return call(argv[2]);
  std::fprintf(stderr, "usage: %s serve | call <request>\n", argv[0]);
  return 2;
}
