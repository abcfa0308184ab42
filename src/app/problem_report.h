// Problem reports: what the window's report dialog sends to the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/json.h"

namespace glintry::app {

// How long a problem report may take, connection and answer included.
inline constexpr auto kSupportTimeout = std::chrono::seconds(20);
// The longest body a new e-mail is opened with; mail programs refuse longer addresses.
inline constexpr size_t kEmailBodyMax = 1500;

struct ProblemReport {
  std::string Area{};     // the window's word for what the problem is about; "crash" for a crash
  std::string Message{};  // the user's description
  std::string ReplyTo{};  // the user's e-mail address
  std::string Report{};   // the diagnostics report, empty when the user left it out
};
constexpr auto JsonFields(std::type_identity<ProblemReport>) {
  return std::tuple{json::F("area", &ProblemReport::Area), json::F("message", &ProblemReport::Message),
                    json::F("replyTo", &ProblemReport::ReplyTo), json::F("report", &ProblemReport::Report)};
}

// The address of a new e-mail to `to`: the body is cut to kEmailBodyMax bytes with a note, and
// both texts are escaped with blanks as %20.
std::string MailTo(std::string_view to, std::string_view subject, std::string_view body);

}  // namespace glintry::app
