// Benchmark of one application log line through all three places (standard error, the in-memory
// tail, the log file with its move aside), of each place alone, and of a debug line while off.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "diag/debug.h"
#include "diag/log.h"

namespace glintry::diag {
namespace {

// Standard error goes to /dev/null for the run, so the cost is the write itself, not a terminal.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glintry-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void restore() { log::SetSinks({log::StderrSink()}, log::Stamp::kDateTime); }

void LogLineAllThree(benchmark::State& state) {
  TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  QuietStderr quiet;
  StartLog();
  int i = 0;
  for (auto _ : state)
    log::Printf("keyboard: frame %d sent to %s in %v", ++i, "ZSA Voyager", std::chrono::microseconds(850));
  restore();
}
BENCHMARK(LogLineAllThree);

void LogLineOnePlace(benchmark::State& state) {
  TempDir dir;
  QuietStderr quiet;
  std::shared_ptr<log::Sink> place;
  switch (state.range(0)) {
    case 0:
      place = StderrPlace();
      state.SetLabel("stderr");
      break;
    case 3:
      place = log::StderrSink();
      state.SetLabel("stderr without the SIGPIPE guard");
      break;
    case 1:
      place = std::make_shared<Log>(kTailLines);
      state.SetLabel("tail");
      break;
    default:
      place = *OpenFile(dir.path() + "/glintry-pro.log", kLogLimit);
      state.SetLabel("file");
  }
  log::SetSinks({place}, log::Stamp::kTime);
  int i = 0;
  for (auto _ : state)
    log::Printf("keyboard: frame %d sent to %s in %v", ++i, "ZSA Voyager", std::chrono::microseconds(850));
  restore();
}
BENCHMARK(LogLineOnePlace)->DenseRange(0, 3);

void DebugLineWhileOff(benchmark::State& state) {
  SetDebug(false);
  int i = 0;
  for (auto _ : state) Debugf("keyboard: frame %d sent to %s", ++i, "ZSA Voyager");
}
BENCHMARK(DebugLineWhileOff);

}  // namespace
}  // namespace glintry::diag
