// How long an event connection takes to be whole again after each fault of the test relay, on the
// real clock: finding the fault, the first wait of the back-off (1 s) and the new connection. The
// dial and idle limits are shortened as in the tests; with the product's limits a stalled dial
// takes 20 s and a silent link 75 s to be found instead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "relay/relay.h"
#include "support/relay_server.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;
using Fault = testing::RelayServer::Fault;

constexpr auto kDial = 500ms;
constexpr auto kIdle = 400ms;
constexpr auto kKeepalive = 50ms;

void BM_Reconnect(benchmark::State& state) {
  const auto fault = static_cast<Fault>(state.range(0));
  testing::RelayServer server;
  ::setenv("RELAY_SERVER", server.Base().c_str(), 1);
  relay::Limits limits;
  limits.dial = kDial;
  limits.idle = kIdle;
  limits.keepalive = kKeepalive;
  relay::Product hooks("glintry-pro", Clock::System(), limits);
  relay::Hook hook = hooks.Create({}, "github", "k").value();
  double total = 0;
  for (auto _ : state) {
    server.Script({fault});
    std::mutex mu;
    std::condition_variable cv;
    int connected = 0;
    auto began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point faulted{};
    std::chrono::steady_clock::time_point whole{};
    std::jthread task([&](std::stop_token stop) {
      hooks.Run(
          stop, hook, [](const relay::Event&) {},
          [&](relay::State s, const Error*) {
            std::lock_guard lock(mu);
            if (s == relay::State::kOffline) faulted = std::chrono::steady_clock::now();
            if (s == relay::State::kConnected && ++connected == 2) whole = std::chrono::steady_clock::now();
            if (s == relay::State::kConnected && connected == 1 &&
                faulted != std::chrono::steady_clock::time_point{})
              whole = std::chrono::steady_clock::now();
            cv.notify_all();
          });
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return whole != std::chrono::steady_clock::time_point{}; });
    total += std::chrono::duration<double>(whole - began).count();
    lock.unlock();
    task.request_stop();
  }
  state.counters["to_whole_again_s"] = total / static_cast<double>(state.iterations());
  ::unsetenv("RELAY_SERVER");
}
BENCHMARK(BM_Reconnect)
    ->ArgName("fault")
    ->Arg(static_cast<int>(Fault::kRefuse))
    ->Arg(static_cast<int>(Fault::kStall))
    ->Arg(static_cast<int>(Fault::kDropMidFrame))
    ->Arg(static_cast<int>(Fault::kSilent))
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
