// The system call wrappers against real files, pipes and sockets: results, messages and errno.
#include "base/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "support/files.h"

namespace glintry::posix {
namespace {

using namespace std::chrono_literals;

// Runs the wrappers against real kernel objects in a temporary folder, pipes and socket pairs, and
// compares values, exact messages and errno codes. A failed call comes back as a result holding an
// Error, so the tests look at the result before they use its value or its message. Most state is
// local to a test and closed by its Fd; the poll test changes the process's SIGUSR1 action and
// must put it back, and the trim test reads globals as well as locals after memory has been given
// back.
TEST(Posix, MessagesNameTheCallTheSubjectAndTheReasonInLowerCase) {
  struct Case {
    Error got;
    std::string want;
    int code;
  };
  // An empty subject leaves no stray space: poll with "" reads "poll: ...", the same shape as the
  // two-argument form gives for socket.
  const Case cases[] = {
      {SysError("open", "/x/y", ENOENT), "open /x/y: no such file or directory", ENOENT},
      {SysError("socket", EMFILE), "socket: too many open files", EMFILE},
      {SysError("poll", "", EINTR), "poll: interrupted system call", EINTR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Message(), c.want);
    EXPECT_EQ(c.got.Code(), c.code) << c.want;
  }
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  // The errno survives wrapping, so callers compare codes rather than text.
  Error wrapped = Errorf("dial tcp 127.0.0.1:1: %w", SysError("connect", ECONNREFUSED));
  EXPECT_EQ(wrapped.Message(), "dial tcp 127.0.0.1:1: connect: connection refused");
  EXPECT_EQ(wrapped.Code(), ECONNREFUSED);
}

TEST(Posix, FilesOpenReadWriteSyncAndRename) {
  testing::TempFolder dir("posix-test");
  const std::string a = (dir / "a").string();
  const std::string b = (dir / "b").string();

  auto missing = Open(a, O_RDONLY | O_CLOEXEC);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + a + ": no such file or directory");
  EXPECT_EQ(missing.error().Code(), ENOENT);

  {
    Fd out = *Open(a, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(WriteAll(out.get(), "hello, world", a));
    ASSERT_TRUE(Fsync(out.get(), a));
    ASSERT_TRUE(out.Close(a));
    // Close leaves the Fd empty, so its destructor at the end of this block has nothing left to
    // close.
    EXPECT_FALSE(out);
  }
  ASSERT_TRUE(Rename(a, b));
  // The first rename took the old name away, so repeating it fails, and the message names both
  // paths.
  auto again = Rename(a, b);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "rename " + a + " " + b + ": no such file or directory");

  Fd in = *Open(b, O_RDONLY | O_CLOEXEC);
  // Smaller than the 12 bytes in the file, so the loop must join several reads: 5, 5 and 2 bytes,
  // then 0.
  char buf[5];
  std::string got;
  for (;;) {
    auto n = Read(in.get(), buf, b);
    ASSERT_TRUE(n);
    // Zero means end of file, not an error; without this exit the loop would never finish.
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "hello, world");
  // Writing to a file opened for reading fails with the file's name.
  auto refused = WriteAll(in.get(), "x", b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "write " + b + ": bad file descriptor");
}

TEST(Posix, ReadFileUpToReadsWithinTheLimitAndNeverHangsOnAPipe) {
  testing::TempFolder dir("posix-test");
  // The messages below print this limit as 1 KiB. A file of exactly 1024 bytes passes and one of
  // 1025 fails.
  constexpr size_t kCap = 1024;
  const std::string small = (dir / "small").string(), full = (dir / "full").string(),
                    over = (dir / "over").string(), fifo = (dir / "fifo").string(),
                    zero = (dir / "zero").string(), missing = (dir / "missing").string();
  testing::WriteFile(small, "abc");
  testing::WriteFile(full, std::string(kCap, 'x'));
  testing::WriteFile(over, std::string(kCap + 1, 'x'));
  // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The device never reaches an end, so only the limit can stop a read of it. Going through a link
  // shows that the target's type counts, not the link's.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  struct Case {
    std::string path;
    Streams streams;
    std::string want;  // the content, or the message when `fails`
    bool fails;
  };
  const Case cases[] = {
      {small, Streams::kRefuse, "abc", false},
      {full, Streams::kRefuse, std::string(kCap, 'x'), false},
      {over, Streams::kRefuse, "read " + over + ": larger than 1 KiB", true},
      {over, Streams::kRead, "read " + over + ": larger than 1 KiB", true},
      // Opened without waiting for a writer, and refused unread.
      {fifo, Streams::kRefuse, "read " + fifo + ": not a regular file", true},
      {zero, Streams::kRefuse, "read " + zero + ": not a regular file", true},
      // A device read as a stream is cut off at the limit.
      {zero, Streams::kRead, "read " + zero + ": larger than 1 KiB", true},
      {dir.path().string(), Streams::kRefuse, "read " + dir.path().string() + ": is a directory", true},
      {missing, Streams::kRefuse, "open " + missing + ": no such file or directory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = ReadFileUpTo(c.path, kCap, c.streams);
    // Stops here on the wrong outcome, because the next check compares either the content or the
    // message with the same column.
    ASSERT_EQ(got.has_value(), !c.fails);
    EXPECT_EQ(got ? *got : got.error().Message(), c.want);
  }
  EXPECT_EQ(ReadFileUpTo(missing, kCap).error().Code(), ENOENT);

  // Keeping the head, a longer file or a device gives its first kCap bytes; the refusals stay.
  auto head = [&](const std::string& path, Streams streams) {
    auto got = ReadFileUpTo(path, kCap, streams, Longer::kKeepHead);
    return got ? *got : got.error().Message();
  };
  EXPECT_EQ(head(small, Streams::kRefuse), "abc");
  EXPECT_EQ(head(over, Streams::kRefuse), std::string(kCap, 'x'));
  EXPECT_EQ(head(zero, Streams::kRead), std::string(kCap, '\0'));
  EXPECT_EQ(head(fifo, Streams::kRefuse), "read " + fifo + ": not a regular file");
  EXPECT_EQ(head(dir.path().string(), Streams::kRead), "read " + dir.path().string() + ": is a directory");
  // 4 << 20 is 4 * 1024 * 1024 bytes and prints in MiB; 1000 is less than 1024 and stays in bytes.
  EXPECT_EQ(SizeText(size_t{4} << 20), "4 MiB");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
}

TEST(Posix, KeepingTheHeadReadsNothingPastTheLimit) {
  // What lies past the limit stays in the stream for its next reader.
  auto ends = Pipe(O_CLOEXEC);
  ASSERT_TRUE(ends);
  ASSERT_TRUE(WriteAll((*ends)[1].get(), "0123456789", "pipe"));
  (*ends)[1].Reset();
  // Takes 4 of the 10 bytes. A pipe cannot be rewound, so reading a fifth byte just to learn
  // whether more follows would lose the "4" for the next reader.
  auto head = ReadUpTo((*ends)[0].get(), 4, "pipe", Longer::kKeepHead);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, "0123");
  // Only six bytes are left under a limit of 100, so this read runs to the end of the stream. That
  // end exists because the writing side was closed above; otherwise the call would block.
  auto rest = ReadUpTo((*ends)[0].get(), 100, "pipe");
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "456789");
}

TEST(Posix, FdClosesOnceAndMovesOwnership) {
  auto pipe = Pipe(O_CLOEXEC);
  ASSERT_TRUE(pipe);
  // The number is kept apart from its owner so that the kernel can be asked about it after the
  // owner has let go.
  const int raw = (*pipe)[0].get();
  Fd moved = std::move((*pipe)[0]);
  EXPECT_FALSE((*pipe)[0]);
  EXPECT_EQ(moved.get(), raw);
  // F_GETFD serves as a probe: it gives flags for an open descriptor and -1 for a closed one.
  EXPECT_GE(::fcntl(raw, F_GETFD), 0);
  // Assigning an empty Fd closes the one held. Open nothing between this line and the probe: the
  // kernel hands out the lowest free number, which could be this one again.
  moved = Fd();
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the descriptor stays open";
}

TEST(Posix, SocketOptionsAndTheirFailures) {
  Fd s = *Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_TRUE(SetNonBlocking(s.get(), true));
  // The flag is read back from the kernel rather than taken from the wrapper's own success.
  EXPECT_NE(*Fcntl(s.get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(SetNonBlocking(s.get(), false));
  EXPECT_EQ(*Fcntl(s.get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(SetSockOpt(s.get(), IPPROTO_TCP, TCP_NODELAY, 1));
  EXPECT_EQ(GetSockOpt(s.get(), IPPROTO_TCP, TCP_NODELAY), 1);

  auto pipe = *Pipe(O_CLOEXEC);
  struct Case {
    Error got;
    std::string want;
  };
  // A pipe is a valid descriptor but no socket, which gives a different reason from the bad
  // descriptor -1. SetNonBlocking reports the fcntl call it makes, not its own name.
  const Case cases[] = {
      {SetSockOpt(pipe[0].get(), SOL_SOCKET, SO_KEEPALIVE, 1).error(),
       "setsockopt: socket operation on non-socket"},
      {GetSockOpt(pipe[0].get(), SOL_SOCKET, SO_ERROR).error(), "getsockopt: socket operation on non-socket"},
      {Fcntl(-1, F_GETFL).error(), "fcntl: bad file descriptor"},
      {SetNonBlocking(-1, true).error(), "fcntl: bad file descriptor"},
      {Socket(-1, SOCK_STREAM, 0).error(), "socket: address family not supported by protocol"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.Message(), c.want);
}

TEST(Posix, SendAndRecvOverAConnectedPair) {
  int raw[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, raw), 0);
  // From here the Fd objects own both ends; the raw numbers must not be closed by hand.
  Fd a(raw[0]);
  Fd b(raw[1]);
  EXPECT_EQ(Send(a.get(), std::string_view("ping"), MSG_NOSIGNAL), 4u);
  char buf[16];
  EXPECT_EQ(Recv(b.get(), buf, 0), 4u);
  EXPECT_EQ(std::string_view(buf, 4), "ping");
  b = Fd();
  EXPECT_EQ(Recv(a.get(), buf, 0), 0u) << "the peer's end reads as 0";
  // Without MSG_NOSIGNAL, sending to a closed peer raises SIGPIPE, whose default action would end
  // the whole test program.
  auto broken = Send(a.get(), std::string_view("x"), MSG_NOSIGNAL);
  ASSERT_FALSE(broken);
  // Send names itself "write" in its errors.
  EXPECT_EQ(broken.error().Message(), "write: broken pipe");
  EXPECT_EQ(broken.error().Code(), EPIPE);
}

// Does nothing, but has to be installed: the default action of SIGUSR1 ends the process, while a
// handler merely interrupts the wait.
extern "C" void ignoreSignal(int) {}

TEST(Posix, PollReportsReadinessAndWaitsOutAnInterruption) {
  auto pipe = *Pipe(O_CLOEXEC | O_NONBLOCK);
  pollfd p{pipe[0].get(), POLLIN, 0};
  EXPECT_EQ(Poll({&p, 1}, 0ms), 0);
  ASSERT_TRUE(WriteAll(pipe[1].get(), "x", "pipe"));
  // A negative time waits without limit, as in poll(2); the byte is already there, so it returns
  // at once.
  EXPECT_EQ(Poll({&p, 1}, -1ms), 1);
  EXPECT_NE(p.revents & POLLIN, 0);
  char c;
  // Takes the byte out again. Left in the pipe, it would make the timed wait below return 1
  // immediately.
  ASSERT_EQ(Read(pipe[0].get(), {&c, 1}, "pipe"), 1u);

  // A signal that lands during the wait neither fails it nor ends it early.
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = ignoreSignal;  // without SA_RESTART, so poll(2) sees EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  // Taken on the test's own thread, so the signal reaches the thread that waits in Poll and not
  // the helper.
  const pthread_t self = ::pthread_self();
  std::jthread nudge([self] {
    // Gives the main thread time to enter the wait, and lands well inside its 300 ms.
    std::this_thread::sleep_for(50ms);
    ::pthread_kill(self, SIGUSR1);
  });
  const auto start = std::chrono::steady_clock::now();
  auto waited = Poll({&p, 1}, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  // Join before the old action is restored: a signal arriving after that could meet the default
  // action and end the process.
  nudge.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_EQ(*waited, 0);
  // A wait cut short by the signal would end after about 50 ms.
  EXPECT_GE(took, 300ms);
}

}  // namespace
// Memory the program wrote, a table of pointers the loader relocated, constant data and the heap
// all read the same after the trim, and the code still runs: the program's own, and with every
// object trimmed the C and C++ libraries' too.
int trimWritten = 1;
const char* const kTrimNames[] = {"first", "second", "third"};

TEST(Posix, TrimMemoryLosesNothing) {
  // Computed at compile time, so it is constant data; 8192 values of 4 bytes make 32 KiB, enough
  // to cover whole pages.
  static constexpr auto kTable = [] {
    std::array<uint32_t, 8192> t{};
    // The product wraps modulo 2^32, which is defined for unsigned values.
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = i * 2654435761u;
    return t;
  }();
  auto sum = [] {
    uint64_t total = 0;
    for (uint32_t v : kTable) total += v;
    return total;
  };
  for (Trim scope : {Trim::kProgram, Trim::kEveryObject}) {
    SCOPED_TRACE(scope == Trim::kProgram ? "the program" : "every object");
    // Differs between the rounds, so the second cannot pass on a value left by the first.
    trimWritten = 42 + static_cast<int>(scope);
    const uint64_t before = sum();
    std::vector<std::string> heap(2000, std::string(100, 'h'));
    // Frees 1990 strings and keeps 10, so the heap holds both memory to give back and contents
    // that must survive.
    heap.resize(10);

    posix::TrimMemory(scope);

    EXPECT_EQ(trimWritten, 42 + static_cast<int>(scope));
    EXPECT_STREQ(kTrimNames[1], "second");
    EXPECT_EQ(sum(), before);
    EXPECT_EQ(heap.back(), std::string(100, 'h'));
    EXPECT_EQ(posix::ErrnoText(ENOENT), "no such file or directory");
    char text[32];
    // Number formatting, streams and stoi run library code again after the trim.
    std::snprintf(text, sizeof text, "%.2f %s", 2.5, "x");
    EXPECT_STREQ(text, "2.50 x");
    std::ostringstream hex;
    hex << std::hex << 255 << ' ' << std::dec << std::stoi("123");
    EXPECT_EQ(hex.str(), "ff 123");
  }
}

}  // namespace glintry::posix
