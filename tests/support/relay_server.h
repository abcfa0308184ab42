// A relay of our own for tests: an HTTP and WebSocket server on 127.0.0.1 with the relay's routes,
// "pong" answers to "ping", its close codes, faults scripted per event connection, and the public
// addresses themselves (under "/in/" on this server) with their test request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glintry::testing {

class RelayServer {
 public:
  // What the next event connection meets; each scripted fault is used once, in order.
  enum class Fault {
    kNone,          // a working session
    kRefuse,        // the connection is closed before anything is read
    kStall,         // the upgrade request is never answered
    kSlow,          // the upgrade is answered after a pause
    kUnauthorized,  // the upgrade is answered 401
    kNotFound,      // the upgrade is answered 404
    kDropMidFrame,  // half a text frame, then the connection drops
    kCloseGone,     // opened, then closed with the relay's "gone" code
    kSilent,        // opened, then nothing more is read or sent: a half-open link
  };

  // One HTTP request as the relay saw it.
  struct Seen {
    std::string method;
    std::string target;
    std::string authorization;
    std::string body;
  };

  // With `certFile` and `keyFile` the server speaks TLS only.
  explicit RelayServer(std::string certFile = {}, std::string keyFile = {});
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // "http://127.0.0.1:<port>" (https with TLS).
  std::string Base() const;

  void Script(std::vector<Fault> faults);
  // The next HTTP request (not an upgrade) is answered with `status` and `body`.
  void AnswerNext(int status, std::string body);
  // HTTP requests are read but never answered while this is on.
  void StallRequests(bool on);

  // Sends `text` to every open event connection of the address `id`.
  void Send(const std::string& id, const std::string& text);
  // Waits until `count` event connections to `id` have opened since the start (true), or 10 s.
  bool WaitOpened(const std::string& id, int count);
  // Waits until the open connections of `id` have received `count` messages in all, or 10 s.
  bool WaitReceived(const std::string& id, size_t count);
  // Waits until exactly `count` sessions of `id` are open (true), or 10 s. A session counts as
  // closed once the relay's read of it has failed.
  bool WaitLive(const std::string& id, int count);
  std::vector<std::string> Received(const std::string& id);
  std::vector<Seen> Requests();
  // Event connections that reached the relay (upgrade requests read), all addresses.
  int Attempts();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace glintry::testing
