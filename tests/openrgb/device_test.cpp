// The OpenRGB keyboard device against the loopback simulator: the packets it sends, hand-back,
// following a renumbered controller, loss reports and thread safety.
#include "openrgb/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "helpers.h"

namespace glintry::openrgb {
namespace {

using sim::Packet;
using sim::Server;

constexpr rgb::Colour kRed{0xff, 0, 0};
constexpr rgb::Colour kGreen{0, 0xff, 0};
constexpr rgb::Colour kShown{0x20, 0x60, 0xff};  // what the simulated keys show at start

struct Rig {
  std::unique_ptr<Server> sim;
  std::shared_ptr<Client> client;
  std::shared_ptr<Device> dev;
};

// A mouse at index 0 and the keyboard at index 1, opened and with the record cleared.
Rig open(sim::DeviceSpec keyboard, Waits w = testWaits()) {
  Rig r;
  auto s = Server::Start({sim::Plain(6, "Mouse", 2), std::move(keyboard)});
  EXPECT_TRUE(s);
  r.sim = std::move(*s);
  auto c = Dial(r.sim->Addr(), w);
  EXPECT_TRUE(c) << c.error().Message();
  r.client = *c;
  auto d = r.client->Open("");
  EXPECT_TRUE(d) << d.error().Message();
  r.dev = *d;
  r.sim->ClearReceived();
  return r;
}

Bytes colours(const std::vector<rgb::Colour>& cs) { return encodePacket(1, updateLEDs, encodeColours(cs)); }

// The exact packet for updateLEDs, built by hand.
Bytes handColours(uint32_t dev, const std::vector<rgb::Colour>& cs) {
  uint32_t size = static_cast<uint32_t>(6 + 4 * cs.size());
  Bytes b = {'O', 'R', 'G', 'B'};
  putU32(b, dev);
  putU32(b, 1050);
  putU32(b, size);
  putU32(b, size);
  putU16(b, static_cast<uint16_t>(cs.size()));
  for (auto c : cs) b.insert(b.end(), {c.R, c.G, c.B, 0});
  return b;
}

const Bytes kCustomMode1 = {'O', 'R', 'G', 'B', 1, 0, 0, 0, 0x4c, 0x04, 0, 0, 0, 0, 0, 0};

// The wire bytes of every packet the simulator has, once at least `n` have arrived.
std::vector<Bytes> wires(const Server& s, size_t n) {
  EXPECT_TRUE(s.WaitReceived(n));
  std::vector<Bytes> out;
  for (const auto& p : s.Received()) out.push_back(p.Wire());
  return out;
}

TEST(Device, SetAndFlushSendOneWholeFrame) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  ASSERT_TRUE(r.dev->Set(0, kRed));
  ASSERT_TRUE(r.dev->Set(103, kGreen));
  ASSERT_TRUE(r.dev->Flush());
  ASSERT_TRUE(r.dev->Flush());  // nothing changed: nothing sent
  ASSERT_TRUE(r.dev->SetAll(kGreen));
  std::vector<rgb::Colour> frame(104);  // an effect mode was active: the other keys go black
  frame[0] = kRed;
  frame[103] = kGreen;
  auto got = wires(*r.sim, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], kCustomMode1);
  EXPECT_EQ(got[1], handColours(1, frame));
  EXPECT_EQ(got[2], handColours(1, std::vector<rgb::Colour>(104, kGreen)));
  EXPECT_EQ(r.sim->Devices()[1].colours, std::vector<rgb::Colour>(104, kGreen));
}

TEST(Device, PerLEDModeKeepsTheOtherKeys) {
  auto kb = sim::Keyboard104("Sim Keyboard");
  kb.activeMode = sim::kModeDirect;
  kb.colours.assign(104, rgb::Colour{9, 9, 9});
  Rig r = open(kb);
  ASSERT_TRUE(r.dev);
  ASSERT_TRUE(r.dev->Set(1, kRed));
  ASSERT_TRUE(r.dev->Flush());
  std::vector<rgb::Colour> frame(104, rgb::Colour{9, 9, 9});
  frame[1] = kRed;
  auto got = wires(*r.sim, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], colours(frame));
}

TEST(Device, NoSuchLED) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  for (int64_t led : {-1, 104}) {
    auto s = r.dev->Set(led, kRed);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(ErrNoLED));
    EXPECT_EQ(s.error().Message(), "openrgb: Sim Keyboard: no such LED " + std::to_string(led));
  }
  // Nothing was entered: there is nothing to hand back.
  ASSERT_TRUE(r.dev->RestoreAll());
  ASSERT_TRUE(r.dev->SetAll(kRed));
  auto got = wires(*r.sim, 2);
  EXPECT_EQ(got[0], kCustomMode1);
}

// The mode record as a server sends it for the simulator's "Static" mode, built by hand.
Bytes staticRecord() {
  Bytes b;
  putU16(b, 7);
  b.insert(b.end(), {'S', 't', 'a', 't', 'i', 'c', 0});
  for (uint32_t v : {1u, 8u, 0u, 0u, 1u, 1u, 0u, 0u, 2u}) putU32(b, v);
  putU16(b, 1);
  b.insert(b.end(), {0x20, 0x60, 0xff, 0});
  return b;
}

TEST(Device, RestoreAllHandsBackTheMode) {
  struct Case {
    const char* name;
    int32_t mode;
    bool colours;  // the mode shows per-LED colours: they are sent back too
  };
  const Case cases[] = {{"static", sim::kModeStatic, false}, {"direct", sim::kModeDirect, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto kb = sim::Keyboard104("Sim Keyboard");
    kb.activeMode = c.mode;
    Rig r = open(kb);
    ASSERT_TRUE(r.dev);
    ASSERT_TRUE(r.dev->RestoreAll());  // never lit: nothing sent
    ASSERT_TRUE(r.dev->SetAll(kRed));
    ASSERT_TRUE(r.dev->RestoreAll());
    ASSERT_TRUE(r.dev->Set(2, kGreen));  // enters per-LED control again
    auto got = wires(*r.sim, c.colours ? 5 : 4);
    ASSERT_EQ(got.size(), c.colours ? 5u : 4u);
    EXPECT_EQ(got[0], kCustomMode1);
    if (c.mode == sim::kModeStatic) {
      Bytes rec = staticRecord();
      Bytes want = {'O', 'R', 'G', 'B', 1, 0, 0, 0, 0x4d, 0x04, 0, 0};
      putU32(want, static_cast<uint32_t>(8 + rec.size()));
      putU32(want, static_cast<uint32_t>(8 + rec.size()));
      putU32(want, 1);
      want.insert(want.end(), rec.begin(), rec.end());
      EXPECT_EQ(got[2], want);
    } else {
      Packet mode = r.sim->Received()[2];
      EXPECT_EQ(mode.id, updateMode);
      EXPECT_EQ(getU32(mode.data.data() + 4), 0u);
      EXPECT_EQ(got[3], colours(std::vector<rgb::Colour>(104, kShown)));
    }
    EXPECT_EQ(got.back(), kCustomMode1);
    EXPECT_EQ(r.sim->Devices()[1].activeMode, sim::kModeDirect);
  }
}

TEST(Device, FollowsARenumberedController) {
  auto kb = sim::Keyboard104("Sim Keyboard");
  Rig r = open(kb);
  ASSERT_TRUE(r.dev);
  ASSERT_TRUE(r.dev->Set(0, kRed));
  ASSERT_TRUE(r.dev->Flush());
  ASSERT_TRUE(r.sim->WaitReceived(2));

  // The keyboard moves to index 0: the device goes on there and repaints every LED.
  r.sim->SetDevices({kb, sim::Plain(6, "Mouse", 2)}, true);
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*r.client); }));
  r.sim->ClearReceived();
  ASSERT_TRUE(r.dev->Flush());  // nothing set since, yet everything is sent again
  ASSERT_TRUE(r.sim->WaitReceived(5));
  auto got = r.sim->Received();
  ASSERT_EQ(got.size(), 5u);  // count, two data requests, custom mode, colours
  EXPECT_EQ(got[0].id, requestControllerCount);
  EXPECT_EQ(got[3].Wire(), encodePacket(0, setCustomMode, {}));
  std::vector<rgb::Colour> frame(104);
  frame[0] = kRed;
  EXPECT_EQ(got[4].Wire(), encodePacket(0, updateLEDs, encodeColours(frame)));
  EXPECT_EQ(r.dev->Controller().Index, 0u);

  // Two entries that match only by name and LED count: the device counts as gone.
  auto a = kb, b = kb;
  a.serial = "A";
  a.location = "1";
  b.serial = "B";
  b.location = "2";
  r.sim->SetDevices({a, b}, true);
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*r.client); }));
  r.sim->ClearReceived();
  ASSERT_TRUE(r.dev->Set(5, kGreen));
  ASSERT_TRUE(r.dev->Flush());
  ASSERT_TRUE(r.sim->WaitReceived(3));
  got = r.sim->Received();
  EXPECT_EQ(got.size(), 3u);  // the listing only

  // It comes back: per-LED control again, and the whole frame.
  r.sim->SetDevices({sim::Plain(6, "Mouse", 2), sim::Plain(6, "Mouse 2", 2), kb}, true);
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*r.client); }));
  r.sim->ClearReceived();
  ASSERT_TRUE(r.dev->Flush());
  ASSERT_TRUE(r.sim->WaitReceived(6));
  got = r.sim->Received();
  ASSERT_EQ(got.size(), 6u);
  frame[5] = kGreen;
  EXPECT_EQ(got[4].Wire(), encodePacket(2, setCustomMode, {}));
  EXPECT_EQ(got[5].Wire(), encodePacket(2, updateLEDs, encodeColours(frame)));
}

// TryFlush sends only what needs no wait: not before direct mode, not while the server's device
// list changed (following it takes a request), and not while the server leaves bytes unread.
TEST(Device, TryFlushSendsOnlyWhatNeedsNoWait) {
  auto kb = sim::Keyboard104("Sim Keyboard");
  Rig r = open(kb);
  ASSERT_TRUE(r.dev);
  EXPECT_FALSE(r.dev->Quick());
  auto tried = r.dev->TryFlush();
  ASSERT_TRUE(tried);
  EXPECT_FALSE(*tried);

  ASSERT_TRUE(r.dev->Set(0, kRed));
  ASSERT_TRUE(r.dev->Flush());
  ASSERT_TRUE(r.sim->WaitReceived(2));
  EXPECT_TRUE(r.dev->Quick());
  r.sim->ClearReceived();
  ASSERT_TRUE(r.dev->Set(1, kGreen));
  tried = r.dev->TryFlush();
  ASSERT_TRUE(tried);
  EXPECT_TRUE(*tried);
  std::vector<rgb::Colour> frame(104);
  frame[0] = kRed;
  frame[1] = kGreen;
  EXPECT_EQ(wires(*r.sim, 1), std::vector<Bytes>{handColours(1, frame)});

  // The keyboard is renumbered: the colours wait for an ordinary Flush, which follows it.
  r.sim->SetDevices({kb, sim::Plain(6, "Mouse", 2)}, true);
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*r.client); }));
  ASSERT_TRUE(r.dev->Set(2, kRed));
  EXPECT_FALSE(r.dev->Quick());
  tried = r.dev->TryFlush();
  ASSERT_TRUE(tried);
  EXPECT_FALSE(*tried);
  ASSERT_TRUE(r.dev->Flush());
  EXPECT_TRUE(r.dev->Quick());

  // A server that stops reading: once bytes stay unsent, TryFlush declines instead of waiting.
  r.sim->Misbehave(sim::Fault::kStopReading);
  bool declined = false;
  for (int i = 0; i < 5000 && !declined; ++i) {
    ASSERT_TRUE(r.dev->Set(3, rgb::Colour{static_cast<uint8_t>(i), 0, 0}));
    tried = r.dev->TryFlush();
    ASSERT_TRUE(tried) << tried.error().Message();
    declined = !*tried;
  }
  EXPECT_TRUE(declined);
}

TEST(Device, GoneControllerRestoresQuietly) {
  auto kb = sim::Keyboard104("Sim Keyboard");
  Rig r = open(kb);
  ASSERT_TRUE(r.dev);
  ASSERT_TRUE(r.dev->SetAll(kRed));
  ASSERT_TRUE(r.sim->WaitReceived(2));
  r.sim->SetDevices({sim::Plain(6, "Mouse", 2)}, true);
  ASSERT_TRUE(eventually([&] { return ClientTestPeer::changed(*r.client); }));
  r.sim->ClearReceived();
  ASSERT_TRUE(r.dev->RestoreAll());
  ASSERT_TRUE(r.dev->RestoreAll());  // no longer direct: no traffic at all
  ASSERT_TRUE(r.sim->WaitReceived(2));
  EXPECT_EQ(r.sim->Received().size(), 2u);  // count and one data request
}

TEST(Device, Accessors) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  EXPECT_EQ(r.dev->Keyboard().value(), "Sim Keyboard");
  EXPECT_EQ(r.dev->Name(0), "Key: Escape");
  EXPECT_EQ(r.dev->Name(-1), "");
  EXPECT_EQ(r.dev->Name(104), "");
  auto grid = r.dev->Map();
  ASSERT_TRUE(grid && *grid);
  ASSERT_EQ((*grid)->size(), 6u);
  EXPECT_EQ((**grid)[5][19], 103);
}

TEST(DeviceLoss, ServerGoneIsReportedOnce) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  std::atomic<int> calls{0};
  std::promise<std::string> lost;
  r.dev->OnLost([&](const Error& e) {
    if (calls.fetch_add(1) == 0) lost.set_value(e.Message());
  });
  r.sim->HangUpAll();
  auto f = lost.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "openrgb: lost the connection: EOF");
  auto s = r.dev->SetAll(kRed);
  EXPECT_FALSE(s);
  r.dev.reset();  // joins the watcher
  EXPECT_EQ(calls.load(), 1);
}

TEST(DeviceLoss, CloseIsNotALoss) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  std::atomic<int> calls{0};
  r.dev->OnLost([&](const Error&) { calls++; });
  ASSERT_TRUE(r.dev->Close());
  ASSERT_TRUE(ClientTestPeer::waitDone(*r.client));
  EXPECT_TRUE(r.sim->WaitConnections(0));
  auto s = r.dev->SetAll(kRed);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "write tcp " + r.sim->Addr() + ": use of closed network connection");
  r.dev.reset();  // the watcher has seen the end and decided
  EXPECT_EQ(calls.load(), 0);
}

TEST(DeviceLoss, CallbackMayCloseAndDropTheDevice) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  auto holder = std::make_shared<std::shared_ptr<Device>>(std::move(r.dev));
  r.client.reset();  // the device holds the only reference to its client
  std::promise<void> done;
  (*holder)->OnLost([holder, &done](const Error&) {
    (void)(*holder)->Close();
    holder->reset();  // the last reference: the device ends on its own watcher thread
    done.set_value();
  });
  r.sim->HangUpAll();
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
}

TEST(DeviceLoss, WriteDeadline) {
  Waits w = testWaits();
  w.write = 300ms;
  Rig r = open(sim::Plain(TypeKeyboard, "Big", 20000), w);
  ASSERT_TRUE(r.dev);
  std::promise<std::string> lost;
  r.dev->OnLost([&](const Error& e) { lost.set_value(e.Message()); });
  r.sim->Misbehave(sim::Fault::kStopReading);
  std::optional<Error> failed;
  for (int i = 0; i < 2000 && !failed; ++i) {
    auto s = r.dev->SetAll(rgb::Colour{static_cast<uint8_t>(i), 0, 0});
    if (!s) failed = s.error();
  }
  ASSERT_TRUE(failed);
  std::string want = "write tcp " + r.sim->Addr() + ": i/o timeout";
  EXPECT_EQ(failed->Message(), want);
  auto f = lost.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "openrgb: lost the connection: " + want);
}

// A server that stops reading is noticed once a few frames pile up unsent, long before the
// kernel's buffers (megabytes) would fill.
TEST(DeviceLoss, BacklogOfAFewFramesIsAStall) {
  Waits w = testWaits();
  w.write = 300ms;
  Rig r = open(sim::Keyboard104("Sim Keyboard"), w);
  ASSERT_TRUE(r.dev);
  std::promise<std::string> lost;
  r.dev->OnLost([&](const Error& e) { lost.set_value(e.Message()); });
  r.sim->Misbehave(sim::Fault::kStopReading);
  // The server's receive buffer takes what it can first; a frame here is 438 bytes.
  constexpr int kFrames = 3000;
  int sent = 0;
  std::optional<Error> failed;
  for (; sent < kFrames && !failed; ++sent) {
    auto s = r.dev->SetAll(rgb::Colour{static_cast<uint8_t>(sent), 0, 0});
    if (!s) failed = s.error();
  }
  ASSERT_TRUE(failed) << "all " << kFrames << " frames went out";
  std::string want = "write tcp " + r.sim->Addr() + ": i/o timeout";
  EXPECT_EQ(failed->Message(), want);
  auto f = lost.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "openrgb: lost the connection: " + want);
  // The backlog stays in the kernel, but an ended connection fails at once rather than waiting
  // for it to drain.
  auto again = r.dev->RestoreAll();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "write tcp " + r.sim->Addr() + ": broken pipe");
}

TEST(DeviceThreads, SenderAndCloserTogether) {
  Rig r = open(sim::Keyboard104("Sim Keyboard"));
  ASSERT_TRUE(r.dev);
  std::atomic<bool> stop{false};
  std::jthread sender([&] {
    for (int i = 0; !stop; ++i) {
      (void)r.dev->Set(i % 104, rgb::Colour{static_cast<uint8_t>(i), 0, 0});
      (void)r.dev->Flush();
    }
  });
  for (int i = 0; i < 20; ++i) {
    (void)r.dev->RestoreAll();
    (void)r.dev->Controller();
  }
  ASSERT_TRUE(r.dev->Close());
  stop = true;
  sender.join();
  EXPECT_FALSE(r.dev->SetAll(kRed));
}

}  // namespace
}  // namespace glintry::openrgb
