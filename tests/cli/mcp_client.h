// The official MCP client as a peer: runs tests/cli/mcp/client.mjs with node against the built
// command line and hands back its report. The client's packages are installed by the test that
// sets GLINTRY_MCP_CLIENT to the installed script.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "support/files.h"

namespace glintry::testing {

// The installed client script, or none where the test runs without node's packages.
inline std::optional<std::string> MCPClientScript() {
  const char* script = std::getenv("GLINTRY_MCP_CLIENT");
  if (script == nullptr || *script == '\0') return std::nullopt;
  return script;
}

// Runs the client against `program` in this process's environment; its report, or none after a
// test failure (the client failed or took longer than a minute).
inline std::optional<nlohmann::json> RunMCPClient(const std::string& script, const std::string& program,
                                                  const std::filesystem::path& scratch) {
  using namespace std::chrono_literals;
  const std::filesystem::path out = scratch / "mcp-client.out";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    const char* argv[] = {"node", script.c_str(), program.c_str(), nullptr};
    ::execvp("node", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the MCP client did not end in time";
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the MCP client failed with status " << status;
    return std::nullopt;
  }
  auto report = nlohmann::json::parse(ReadFile(out), nullptr, false);
  if (report.is_discarded()) {
    ADD_FAILURE() << "the MCP client's report is not JSON: " << ReadFile(out);
    return std::nullopt;
  }
  return report;
}

// The text of a tool call's one content item.
inline std::string ToolText(const nlohmann::json& result) {
  if (!result.contains("content") || result["content"].size() != 1) return "<no single content item>";
  return result["content"][0].value("text", "<no text>");
}

}  // namespace glintry::testing
