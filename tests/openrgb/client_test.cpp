// The SDK client against the loopback simulator over real TCP.
#include "openrgb/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "helpers.h"
#include "openrgb/device.h"

namespace glintry::openrgb {
namespace {

using sim::Packet;
using sim::Server;

std::unique_ptr<Server> startSim(std::vector<sim::DeviceSpec> devices, Server::Options opts = {}) {
  auto s = Server::Start(std::move(devices), opts);
  EXPECT_TRUE(s) << s.error().Message();
  return std::move(*s);
}

// Null on failure, so each test asserts the client before using it and fails there instead of
// crashing.
std::shared_ptr<Client> dial(const Server& s, Waits w = testWaits()) {
  auto c = Dial(s.Addr(), w);
  EXPECT_TRUE(c) << c.error().Message();
  return c ? *c : nullptr;
}

// The packets are compared byte by byte. The header is 16 bytes: "ORGB", then the device index,
// the packet id and the data length, each as four bytes with the lowest first.
TEST(Dial, AgreesTheVersionAndSendsExactPackets) {
  const Bytes version = {'O', 'R', 'G', 'B', 0, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
  // The length of 8 counts the seven letters of the name and its closing NUL.
  const Bytes name = {'O', 'R', 'G', 'B', 0,   0,   0,   0,   50,  0,   0,   0,
                      8,   0,   0,   0,   'g', 'l', 'i', 'n', 't', 'r', 'y', 0};
  const Bytes count = {'O', 'R', 'G', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Under version 0 the data request carries nothing; under version 1 it repeats the agreed
  // version as four bytes of data.
  const Bytes data0 = {'O', 'R', 'G', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes data1 = {'O', 'R', 'G', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
  struct Case {
    std::optional<uint32_t> server;
    uint32_t want;
  };
  // The client offers version 1 and the lower of the two sides wins, so servers at 3 and 4 both
  // give 1. A server that does not answer the version request is treated as version 0, and the
  // connection is kept.
  const Case cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 1}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server ? std::to_string(*c.server) : "no answer");
    auto s =
        startSim({sim::Plain(6, "Mouse", 2), sim::Keyboard104("Board")}, {.port = 0, .protocol = c.server});
    auto client = dial(*s);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Version(), c.want);
    auto list = client->Controllers();
    ASSERT_TRUE(list) << list.error().Message();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].Name, "Board");
    EXPECT_EQ((*list)[1].Index, 1u);
    // The vendor is part of the block from version 1 on, so it stays empty under version 0.
    EXPECT_EQ((*list)[1].Vendor, c.want == 1 ? "glintry" : "");
    EXPECT_EQ((*list)[1].LEDs.size(), 104u);
    auto got = s->Received();
    // The five packets are version, name, count and one data request for each of the two devices,
    // so got[4] asks for device 1.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].Wire(), version);
    EXPECT_EQ(got[1].Wire(), name);
    EXPECT_EQ(got[2].Wire(), count);
    EXPECT_EQ(got[4].Wire(), c.want == 1 ? data1 : data0);
  }
}

TEST(Dial, Failures) {
  uint16_t port;
  {
    // The simulator goes away at the end of this block, which leaves a port number that nobody
    // listens on.
    auto s = startSim({});
    port = s->Port();
  }
  std::string addr = "127.0.0.1:" + std::to_string(port);
  auto r = Dial(addr, testWaits());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "openrgb " + addr + ": dial tcp " + addr +
                ": connect: connection refused (is OpenRGB running with its SDK server on?)");

  auto s = startSim({});
  // The connection is made here and then dropped, so the error is a bare EOF without the hint
  // about starting OpenRGB.
  s->Misbehave(sim::Fault::kHangUp);
  r = Dial(s->Addr(), testWaits());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "openrgb " + s->Addr() + ": EOF");
  // A Dial that fails after connecting must also close its own end, or the simulator would go on
  // counting the connection.
  EXPECT_TRUE(s->WaitConnections(0));
}

TEST(Dial, GivesUpOnASilentServer) {
  // A listener with a full accept queue never completes another handshake.
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(l, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Waits w = testWaits();
  // The second Dial waits this out in full, so it is kept short.
  w.connect = 300ms;
  auto first = Dial(addr, w);  // fills the queue; nobody answers its version request
  auto r = Dial(addr, w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "openrgb " + addr + ": dial tcp " + addr +
                                     ": i/o timeout (is OpenRGB running with its SDK server on?)");
  ::close(l);
}

// Answers to the controller count and data requests, and what Controllers makes of them.
TEST(Controllers, Answers) {
  auto block = sim::Encode(sim::Keyboard104("K"), 1);
  struct Case {
    const char* name;
    std::function<std::optional<Bytes>(const Packet&)> reply;
    size_t devices;  // when the listing succeeds
    std::string err;
  };
  // The returned function outlives this call, so it captures the count by value; a reference to
  // the parameter would dangle once the table is built.
  auto countIs = [&](Bytes count) {
    return [count, block](const Packet& p) -> std::optional<Bytes> {
      if (p.id == requestControllerCount) return encodePacket(0, p.id, count);
      if (p.id == requestControllerData) return encodePacket(p.dev, p.id, block);
      return std::nullopt;
    };
  };
  // 1024 devices is the largest count accepted, and one more is refused before any data is
  // requested.
  const Case cases[] = {
      {"none", countIs(u32(0)), 0, ""},
      {"1024", countIs(u32(1024)), 1024, ""},
      {"1025", countIs(u32(1025)), 0, "openrgb: server reports 1025 devices"},
      {"short count", countIs({1, 0, 0}), 0, "openrgb: short controller count"},
      {"count of 16 MiB",
       [](const Packet& p) -> std::optional<Bytes> {
         if (p.id != requestControllerCount) return std::nullopt;
         // The largest payload still allowed. Its first four bytes are zeroed to give a count of
         // 0, and the rest is filler the client must read and ignore.
         Bytes data(maxPacket, 0xEE);
         std::fill_n(data.begin(), 4, 0);
         return encodePacket(0, p.id, data);
       },
       0, ""},
      {"another device index",
       [](const Packet& p) -> std::optional<Bytes> {
         if (p.id != requestControllerCount) return std::nullopt;
         // The request was not for device 77, yet the answer counts: replies to the count are
         // matched by packet id and not by device index.
         return encodePacket(77, p.id, u32(0));
       },
       0, ""},
      {"bad block",
       [&](const Packet& p) -> std::optional<Bytes> {
         if (p.id == requestControllerCount) return encodePacket(0, p.id, u32(2));
         if (p.id != requestControllerData) return std::nullopt;
         // Device 0 gets a good block and device 1 one that holds nothing but its own size. The
         // whole listing fails, and the error names the device.
         return encodePacket(p.dev, p.id, p.dev == 1 ? Bytes{4, 0, 0, 0} : block);
       },
       0, "openrgb device 1: controller data ends early"},
      {"notice first",
       [&](const Packet& p) -> std::optional<Bytes> {
         if (p.id != requestControllerCount) return std::nullopt;
         // Notice and answer leave in one buffer, so the client has to split them and pass over
         // the first to find its reply.
         Bytes out = encodePacket(0, deviceListUpdated, {});
         Bytes answer = encodePacket(0, p.id, u32(0));
         out.insert(out.end(), answer.begin(), answer.end());
         return out;
       },
       0, ""},
  };
  // A 16 MiB answer takes its time on a busy machine under a sanitizer.
  Waits w = testWaits();
  w.reply = 60s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = startSim({});
    auto client = dial(*s, w);
    ASSERT_TRUE(client);
    // Set after dialling, so that the version exchange is not handled by the scripted replies.
    s->SetReplier(c.reply);
    auto list = client->Controllers();
    if (!c.err.empty()) {
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(list) << list.error().Message();
    EXPECT_EQ(list->size(), c.devices);
    if (c.devices > 0) {
      // Indexes follow the order of the requests: for 1024 devices the last one is 1023.
      EXPECT_EQ(list->back().Index, c.devices - 1);
    }
    // Only a notice raises the flag, and a notice never answers a request.
    EXPECT_EQ(ClientTestPeer::changed(*client), std::string(c.name) == "notice first");
  }
}

TEST(Controllers, UnaskedAnswersAreDropped) {
  auto s = startSim({sim::Keyboard104("K")});
  auto client = dial(*s);
  ASSERT_TRUE(client);
  Bytes stale;
  // Nine counts of 7 that nobody asked for. They overfill the client's queue, which must drop the
  // surplus and keep reading, or the notice behind them would never be seen.
  for (int i = 0; i < 9; ++i) {
    Bytes p = encodePacket(0, requestControllerCount, u32(7));
    stale.insert(stale.end(), p.begin(), p.end());
  }
  Bytes notice = encodePacket(0, deviceListUpdated, {});
  stale.insert(stale.end(), notice.begin(), notice.end());
  s->SendRaw(stale);
  // The notice comes last, so once it is seen all nine answers have been read.
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*client); }));
  EXPECT_EQ(ClientTestPeer::queued(*client), kReplyQueue);
  // The queued answers have to be thrown away before the new request. If one were taken as the
  // reply, the client would go on to ask for seven devices where there is one.
  auto list = client->Controllers();
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->size(), 1u);
}

TEST(Controllers, NoReplyKeepsTheConnection) {
  auto s = startSim({sim::Keyboard104("K")});
  Waits w = testWaits();
  w.reply = 300ms;
  auto client = dial(*s, w);
  ASSERT_TRUE(client);
  s->Misbehave(sim::Fault::kStall);
  auto list = client->Controllers();
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().Is(errNoReply));
  EXPECT_EQ(list.error().Message(), "openrgb: no reply");
  // A missing reply leaves the stream intact, unlike the faults in the next test, so the same
  // client must work again once the server does.
  s->Misbehave(sim::Fault::kNone);
  list = client->Controllers();
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->size(), 1u);
}

TEST(Controllers, CorruptStreamEndsTheClient) {
  struct Case {
    sim::Fault fault;
    std::string err;
    // Null where the error has no sentinel to compare with and its text is the whole check.
    const Error* sentinel;  // the error is this one
  };
  // 16777217 is one byte over the largest packet. A connection closed between packets gives a
  // plain EOF; one closed inside a packet gives the unexpected kind, so callers can tell a cut-off
  // answer from a hang-up.
  const Case cases[] = {
      {sim::Fault::kBadMagic, "openrgb: bad packet header", nullptr},
      {sim::Fault::kBadLength, "openrgb: 16777217-byte packet is too big", nullptr},
      {sim::Fault::kCloseMidPacket, "unexpected EOF", &ErrUnexpectedEOF},
      {sim::Fault::kHangUp, "EOF", &ErrEOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto s = startSim({sim::Keyboard104("K")});
    auto client = dial(*s);
    ASSERT_TRUE(client);
    // The count is answered; the controller data is not.
    s->Misbehave(c.fault, 1);
    auto list = client->Controllers();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().Message(), c.err);
    if (c.sentinel) {
      EXPECT_TRUE(list.error().Is(*c.sentinel));
    }
    // The client stays dead.
    s->Misbehave(sim::Fault::kNone);
    list = client->Controllers();
    ASSERT_FALSE(list);
    // After a bad header there is no telling where the next packet starts, so the client keeps
    // that error and repeats it. For the two closed connections the test asks for a failure but
    // leaves its text open.
    if (c.fault == sim::Fault::kBadMagic || c.fault == sim::Fault::kBadLength) {
      EXPECT_EQ(list.error().Message(), c.err);
    }
  }
}

// The listing as a whole is bounded: a server slow on every device, or one whose devices are huge,
// fails it instead of holding the caller or its memory.
TEST(Controllers, WholeListingIsBounded) {
  // Just under the largest packet: names of 65,000 bytes.
  std::vector<std::string> names(250, std::string(65'000, 'k'));
  // 250 names of 65,000 bytes make 16,250,000, under the packet limit of 16,777,216. Each name
  // also fits its 16-bit length, which ends at 65,535.
  auto huge = sim::Encode(sim::Keyboard("Huge", names, {}), 1);
  // The block must be legal as a packet, so that the limit on the whole listing is what refuses
  // it.
  ASSERT_LE(huge.size(), maxPacket);
  auto small = sim::Encode(sim::Keyboard104("K"), 1);
  struct Case {
    const char* name;
    uint32_t devices;
    const Bytes* block;
    std::chrono::milliseconds delay;  // before each device's answer
    std::string err;
  };
  // Forty answers at 50 ms each need two seconds, four times the limit, though each one alone
  // comes quickly. Five huge blocks add up to more than 81 million bytes, though each one alone
  // would be accepted.
  const Case cases[] = {
      {"slow answers", 40, &small, 50ms, "openrgb: listing the devices took over 500ms"},
      {"huge devices", 5, &huge, 0ms,
       "openrgb: the data of 5 devices is over " + std::to_string(kMaxListing) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = startSim({});
    Waits w = testWaits();
    w.listing = 500ms;
    if (c.delay == 0ms) {
      // Sixteen megabytes a device take their time on a busy machine; only the bytes count here.
      w.listing = 120s;
      w.reply = 60s;
    }
    auto client = dial(*s, w);
    ASSERT_TRUE(client);
    s->SetReplier([&](const Packet& p) -> std::optional<Bytes> {
      if (p.id == requestControllerCount) return encodePacket(0, p.id, u32(c.devices));
      if (p.id != requestControllerData) return std::nullopt;
      std::this_thread::sleep_for(c.delay);
      return encodePacket(p.dev, p.id, *c.block);
    });
    auto list = client->Controllers();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().Message(), c.err);
  }
}

TEST(Controllers, RawMasksTheSerial) {
  auto d = sim::Keyboard("K", {"a", "b"}, {});
  d.serial = "AB12";
  auto s = startSim({d});
  auto client = dial(*s);
  ASSERT_TRUE(client);
  auto list = client->Controllers();
  ASSERT_TRUE(list);
  // The mask has as many characters as the serial, so the size at the front of the block and the
  // place of every later field stay the same.
  d.serial = "xxxx";  // the closing NUL stays
  EXPECT_EQ(list->at(0).Raw(), sim::Encode(d, 1));
}

TEST(Open, ChoosesTheDevice) {
  auto keypad = sim::Keyboard("Sim Keypad", {"1", "2"}, {});
  keypad.type = TypeKeypad;
  auto effectsOnly = sim::Keyboard104("Plain Board");
  // The first mode is the per-LED one, and without it this board can only run its own effects. The
  // active mode is set again because the indexes have moved.
  effectsOnly.modes.erase(effectsOnly.modes.begin());
  effectsOnly.activeMode = 0;
  auto s = startSim({sim::Plain(6, "Sim Mouse", 3), sim::Plain(8, "Light Strip", 30), keypad,
                     sim::Keyboard104("Sim Keyboard"), effectsOnly});
  auto client = dial(*s);
  ASSERT_TRUE(client);
  struct Case {
    std::string name;
    std::string want;  // the device's name, or the error
    uint32_t index;
  };
  // An empty name takes the first keyboard or keypad, so the keypad at 2 comes before the keyboard
  // at 3. A given name matches any part of a device's name in either case and whatever its type,
  // which is how the mouse and the strip can be opened.
  const Case cases[] = {
      {"", "Sim Keypad", 2},
      {"KEYBOARD", "Sim Keyboard", 3},
      {"mouse", "Sim Mouse", 0},
      {"strip", "Light Strip", 1},
      {"nothing",
       "openrgb has no device named \"nothing\" (devices: \"Sim Mouse\", \"Light Strip\", \"Sim Keypad\", "
       "\"Sim Keyboard\", \"Plain Board\")",
       0},
      {"plain", "openrgb: Plain Board has no per-LED mode", 0},
  };
  for (const auto& c : cases) {
    auto d = client->Open(c.name);
    // All the expected errors begin with "openrgb" and no device name does, so one column can
    // serve for both.
    if (c.want.starts_with("openrgb")) {
      ASSERT_FALSE(d) << c.name;
      EXPECT_EQ(d.error().Message(), c.want);
      continue;
    }
    ASSERT_TRUE(d) << c.name << ": " << d.error().Message();
    EXPECT_EQ((*d)->Controller().Name, c.want);
    EXPECT_EQ((*d)->Controller().Index, c.index);
  }
}

TEST(Open, NothingToOpen) {
  struct Case {
    std::vector<sim::DeviceSpec> devices;
    std::string err;
  };
  // Names in the error are quoted and the quotes inside them escaped, so a device's own name
  // cannot blur where the list items end.
  const Case cases[] = {
      {{}, "openrgb has no keyboard (devices: )"},
      {{sim::Plain(6, "Mouse \"M\"", 1)}, "openrgb has no keyboard (devices: \"Mouse \\\"M\\\"\")"},
  };
  for (const auto& c : cases) {
    auto s = startSim(c.devices);
    auto client = dial(*s);
    ASSERT_TRUE(client);
    auto d = client->Open("");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace glintry::openrgb
