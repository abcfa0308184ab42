// Text output through real pipes: what each piece prints, when it reaches the descriptor, the
// order of two tied outputs, a slow and interrupted reader, and a reader that went away.
#include "base/out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "base/posix.h"
#include "support/signal.h"

namespace glintry {
namespace {

using namespace std::chrono_literals;

// What has reached the reading end of a pipe opened with O_NONBLOCK so far.
std::string drain(int fd) {
  std::string got;
  std::array<char, 4096> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return got;
    got.append(buf.data(), static_cast<size_t>(n));
  }
}

struct Piece {
  std::string name, got, want;
};

// One value written by an output and by a standard stream, which the program used to print with.
template <class T>
Piece piece(std::string name, const T& value) {
  Out out;
  out << value;
  std::ostringstream stream;
  stream << value;
  return {std::move(name), out.str(), stream.str()};
}

TEST(Out, PiecesPrintAsAStandardStreamPrintsThem) {
  const Piece pieces[] = {
      piece("empty text", ""),
      piece("text", "on · Process Keyboard\n"),
      piece("std::string with a NUL", std::string("a\0b", 3)),
      piece("part of a string_view", std::string_view("status line").substr(0, 6)),
      piece("char", 'x'),
      piece("NUL char", '\0'),
      piece("zero", 0),
      piece("negative int", -42),
      piece("short", static_cast<short>(-7)),
      piece("unsigned", 4000000000u),
      piece("size_t", size_t{12345}),
      piece("long", -1L),
      piece("int64 min", std::numeric_limits<int64_t>::min()),
      piece("int64 max", std::numeric_limits<int64_t>::max()),
      piece("uint64 max", std::numeric_limits<uint64_t>::max()),
  };
  for (const auto& p : pieces) EXPECT_EQ(p.got, p.want) << p.name;

  Out chain;
  chain << "took " << 3 << 'm' << Endl << Flush << std::string("ok");
  EXPECT_EQ(chain.str(), "took 3m\nok");
  EXPECT_TRUE(chain.Flush());
  chain.Clear();
  EXPECT_EQ(chain.str(), "");
}

TEST(Out, BufferingDecidesWhenTextReachesTheDescriptor) {
  const std::string_view pieces[] = {"a", "b\nc", "d"};
  struct Case {
    Out::Buffering buffering;
    std::string name;
    std::array<std::string_view, 4> seen;  // after each piece, then after Flush
  };
  const Case cases[] = {
      {Out::Buffering::kFull, "full", {"", "", "", "ab\ncd"}},
      {Out::Buffering::kLine, "line", {"", "ab\nc", "", "d"}},
      {Out::Buffering::kNone, "none", {"a", "b\nc", "d", ""}},
  };
  for (const auto& c : cases) {
    auto pipe = *posix::Pipe(O_CLOEXEC | O_NONBLOCK);
    Out out(pipe[1].get(), "pipe", c.buffering);
    for (size_t i = 0; i < std::size(pieces); ++i) {
      out << pieces[i];
      EXPECT_EQ(drain(pipe[0].get()), c.seen[i]) << c.name << " after " << i;
    }
    ASSERT_TRUE(out.Flush()) << c.name;
    EXPECT_EQ(drain(pipe[0].get()), c.seen[3]) << c.name << " after Flush";
  }

  // The buffer has a bound: long text goes out without a Flush, in order and whole.
  auto pipe = *posix::Pipe(O_CLOEXEC | O_NONBLOCK);
  Out out(pipe[1].get(), "pipe", Out::Buffering::kFull);
  std::string want;
  for (int i = 0; i < 4000; ++i) {
    out << i << ' ';
    want += std::to_string(i) + ' ';
  }
  out << std::string(20000, 'x');
  want += std::string(20000, 'x');
  std::string got = drain(pipe[0].get());
  EXPECT_FALSE(got.empty());
  EXPECT_TRUE(want.starts_with(got));
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(got + drain(pipe[0].get()), want);
}

TEST(Out, ATiedOutputIsWrittenOutFirst) {
  auto pipe = *posix::Pipe(O_CLOEXEC | O_NONBLOCK);
  Out out(pipe[1].get(), "standard output", Out::Buffering::kFull);
  Out err(pipe[1].get(), "standard error", Out::Buffering::kNone);
  err.Tie(&out);
  out << "result\n";
  err << "glintry-pro: "
      << "failed\n";
  out << "more\n";
  EXPECT_EQ(drain(pipe[0].get()), "result\nglintry-pro: failed\n");
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(drain(pipe[0].get()), "more\n");
}

extern "C" void interrupted(int) {}

TEST(Out, ASlowInterruptedReaderGetsEverything) {
  // Signals land while write(2) waits for the reader: it then writes part of a piece or fails
  // with EINTR, and the output carries on from where it was.
  testing::ScopedSignal nudged(SIGUSR1, interrupted);
  auto pipe = *posix::Pipe(O_CLOEXEC);
  std::string got;
  std::jthread reader([&got, fd = pipe[0].get()] {
    std::array<char, 1000> buf;
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n == 0) return;
      if (n > 0) got.append(buf.data(), static_cast<size_t>(n));
      std::this_thread::sleep_for(20us);
    }
  });
  std::atomic<bool> done = false;
  const pthread_t writer = ::pthread_self();
  std::jthread nudger([&done, writer] {
    while (!done) {
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(100us);
    }
  });

  std::string want;
  Out out(pipe[1].get(), "pipe", Out::Buffering::kFull);
  for (int i = 0; i < 20; ++i) {
    for (int n = 0; n < 2000; ++n) {
      out << n << '\n';
      want += std::to_string(n) + '\n';
    }
    const std::string block(30000 + i, static_cast<char>('a' + i));
    out << block;
    want += block;
  }
  EXPECT_TRUE(out.Flush());
  done = true;
  nudger.join();
  pipe[1].Reset();
  reader.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(Out, AReaderThatWentAwayIsAFailureThatStays) {
  testing::ScopedSignal ignored(SIGPIPE, SIG_IGN);
  for (auto buffering : {Out::Buffering::kFull, Out::Buffering::kLine, Out::Buffering::kNone}) {
    auto pipe = *posix::Pipe(O_CLOEXEC);
    pipe[0].Reset();
    Out out(pipe[1].get(), "standard output", buffering);
    out << "lost\n";
    auto st = out.Flush();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "write standard output: broken pipe");
    EXPECT_EQ(st.error().Code(), EPIPE);
    out << "also lost";
    EXPECT_FALSE(out.Flush());
  }
}

}  // namespace
}  // namespace glintry
