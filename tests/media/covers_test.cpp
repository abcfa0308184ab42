// Covers: sniffing, data URLs, files that must not block, and http(s) from a loopback server.
#include "media/covers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "support/files.h"

namespace glintry::media {
namespace {

using glintry::testing::TempFolder;
using glintry::testing::WriteFile;

// Only the first eight bytes are a real PNG signature, so a match has to come from the leading
// bytes. With the filler the string is 21 bytes long, which matters to the size cases below.
const std::string kPNG = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png";
const std::string kJPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

// An HTTP/1.1 server on 127.0.0.1 that answers each path with a scripted status, headers and body
// and counts the requests.
class LoopbackHTTP {
 public:
  struct Answer {
    int status = 200;
    std::string headers;  // extra header lines, each ending "\r\n"
    std::string body;
  };

  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back. Listening starts before the constructor returns, so a test can connect at once.
  LoopbackHTTP() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the socket down makes a blocked accept4 fail, which ends serve. The join must finish
  // before the members go, because the thread still uses the lock and the answers.
  ~LoopbackHTTP() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void On(const std::string& path, Answer a) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(a);
  }
  int Requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // headers.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Counted before the answer goes out, so a client that has its response also finds its own
      // request in the count.
      ++requests_;
      // For "GET /a.png HTTP/1.1" the path starts at 4 and the next space is at 10, so six
      // characters are taken: "/a.png".
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      Answer a{404, "", "not found"};
      {
        std::lock_guard lock(mu_);
        // The answer is copied under the lock, so a slow send does not hold up On.
        if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
      }
      std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                        " X\r\nContent-Length: " + std::to_string(a.body.size()) +
                        "\r\nConnection: close\r\n" + a.headers + "\r\n" + a.body;
      size_t sent = 0;
      while (sent < out.size()) {
        // A client may hang up before a large body is through. MSG_NOSIGNAL turns that into an
        // error here instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::atomic<int> requests_{0};
};

TEST(Covers, OnlyImageBytesBecomeADataURL) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;  // "" for no data URL
  };
  // Bytes with NULs in them need an explicit length, or the icon's string would come out empty.
  // The WAVE case shares its first eight bytes with the WebP one, so bytes 8 to 11 must decide.
  const std::vector<Case> cases = {
      {"png", kPNG, "image/png"},
      {"jpeg", kJPEG, "image/jpeg"},
      {"gif", "GIF89a....", "image/gif"},
      {"webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
      {"bmp", "BM......", "image/bmp"},
      {"icon", std::string("\x00\x00\x01\x00\x01", 5), "image/x-icon"},
      {"riff that is not webp", std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), ""},
      {"html", "<html><body>hi</body></html>", ""},
      {"text", "just some words", ""},
      {"a png cut short", "\x89PNG", ""},
      {"empty", "", ""},
      {"too big", kPNG + std::string(kMaxArt, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = DataURL(c.bytes);
    if (c.type.empty()) {
      EXPECT_EQ(url, "");
    } else {
      EXPECT_TRUE(url.starts_with("data:" + c.type + ";base64,")) << url.substr(0, 40);
    }
  }
  // FF D8 FF splits into the six-bit values 63, 61, 35 and 63, which base64 writes as "/9j/";
  // three bytes need no padding.
  EXPECT_EQ(DataURL(std::string("\xFF\xD8\xFF", 3)), "data:image/jpeg;base64,/9j/");
  EXPECT_FALSE(DataURL(kPNG + std::string(kMaxArt - kPNG.size(), 'x')).empty()) << "exactly 2 MiB is kept";
}

TEST(Covers, FileAddressesReadOnlyRegularFilesAndNeverBlock) {
  TempFolder dir("glintry-covers");
  WriteFile(dir / "cover one.png", kPNG);
  WriteFile(dir / "notes.txt", "not an image");
  // A plain blocking open of a FIFO for reading waits until somebody opens it for writing, so a
  // reader that does not guard against this hangs the test here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string base = "file://" + dir.path().string();
  struct Case {
    std::string name;
    std::string url;
    bool image;
  };
  // The file's name holds a real space, so the encoded addresses work only if %20 is decoded.
  // "cover%2" lacks the second hex digit. The last case names a file that exists, which leaves the
  // missing scheme as the reason to refuse it.
  const std::vector<Case> cases = {
      {"percent-encoded path", base + "/cover%20one.png", true},
      {"host given", "file://localhost" + dir.path().string() + "/cover%20one.png", true},
      {"upper-case scheme", "FILE://" + dir.path().string() + "/cover%20one.png", true},
      {"not an image", base + "/notes.txt", false},
      {"missing", base + "/gone.png", false},
      {"a FIFO nobody writes to", base + "/fifo", false},
      {"a folder", base, false},
      {"a device", "file:///dev/zero", false},
      {"bad escape", base + "/cover%2", false},
      {"other scheme", "ftp://127.0.0.1/cover.png", false},
      {"no scheme", dir.path().string() + "/cover one.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Track> t = Track{.Title = "A", .ArtURL = c.url};
    Covers covers;
    covers.Fill(t, {});
    EXPECT_EQ(!t->Art.empty(), c.image) << t->Art.substr(0, 30);
  }
}

TEST(Covers, HttpFollowsRedirectsAndCountsOnlyA200) {
  LoopbackHTTP srv;
  srv.On("/a.png", {200, "", kPNG});
  srv.On("/moved", {302, "Location: /a.png\r\n", ""});
  srv.On("/to-file", {302, "Location: file:///etc/hostname\r\n", ""});
  // The body starts like a real PNG, so the status alone must refuse it.
  srv.On("/teapot", {418, "", kPNG});
  srv.On("/page", {200, "", "<html></html>"});
  srv.On("/huge", {200, "", kPNG + std::string(kMaxArt, 'x')});
  struct Case {
    std::string path;
    bool image;
  };
  for (const auto& c : std::vector<Case>{{"/a.png", true},
                                         {"/moved", true},
                                         {"/to-file", false},
                                         {"/teapot", false},
                                         {"/page", false},
                                         {"/huge", false},
                                         {"/missing", false}}) {
    SCOPED_TRACE(c.path);
    std::optional<Track> t = Track{.Title = "A", .ArtURL = srv.URL(c.path)};
    Covers covers;
    covers.Fill(t, {});
    EXPECT_EQ(!t->Art.empty(), c.image);
  }
}

TEST(Covers, OneAddressIsFetchedOnceEvenWhenItFailed) {
  LoopbackHTTP srv;
  srv.On("/a.png", {200, "", kPNG});
  Covers covers;
  auto fill = [&](const std::string& url) {
    std::optional<Track> t = Track{.Title = "A", .ArtURL = url};
    covers.Fill(t, {});
    return t->Art;
  };
  const std::string first = fill(srv.URL("/a.png"));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(fill(srv.URL("/a.png")), first);
  EXPECT_EQ(srv.Requests(), 1);
  EXPECT_EQ(fill(srv.URL("/missing")), "");
  EXPECT_EQ(fill(srv.URL("/missing")), "");
  EXPECT_EQ(srv.Requests(), 2) << "a failed cover is not asked for again";
  // Asking for /missing has displaced /a.png, so the first address goes to the server again and
  // the count reaches 3.
  EXPECT_EQ(fill(srv.URL("/a.png")), first);
  EXPECT_EQ(srv.Requests(), 3);

  std::optional<Track> none;
  covers.Fill(none, {});
  EXPECT_FALSE(none);
  std::optional<Track> noArt = Track{.Title = "A"};
  covers.Fill(noArt, {});
  EXPECT_EQ(noArt->Art, "");
}

}  // namespace
}  // namespace glintry::media
