// Problem reports sent to the product's support service, and the e-mail the user can write instead.
#include "app/problem_report.h"

#include "app/app.h"
#include "base/format.h"
#include "http/http.h"
#include "site/site.h"

namespace glintry::app {

namespace {

// Added after the cut, so a shortened body is longer than `kEmailBodyMax` by this note.
constexpr std::string_view kCutNote = "\n\n(cut short: paste the rest from your clipboard)";

// What goes to the support service.
struct supportRequest {
  std::string Area;
  std::string Message;
  std::string ReplyTo;
  std::string Report;
  std::string Version;
};
constexpr auto JsonFields(std::type_identity<supportRequest>) {
  return std::tuple{json::F("area", &supportRequest::Area), json::F("message", &supportRequest::Message),
                    json::F("replyTo", &supportRequest::ReplyTo), json::F("report", &supportRequest::Report),
                    json::F("version", &supportRequest::Version)};
}

struct supportAnswer {
  std::string Ref;
  std::string Error;
};
constexpr auto JsonFields(std::type_identity<supportAnswer>) {
  return std::tuple{json::F("ref", &supportAnswer::Ref), json::F("error", &supportAnswer::Error)};
}

// Returns a view into `s`, so the caller must copy it if it is to outlive the text. Text of
// nothing but spaces gives an empty view.
std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The longest start of `s` of at most `max` bytes that ends between two characters.
std::string_view cutAtCharacter(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // `s[n]` is the first byte left out, and it exists because `s` is longer than `max`. For "aé" (3
  // bytes) and a limit of 2, it is the second byte of "é", so `n` drops to 1 and "a" is kept.
  size_t n = max;
  // Back off over continuation bytes (10xxxxxx) so no character is split in two.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Query escaping writes a space as "+", which a mail program may show as a plus sign. "a + b" is
// first "a+%2B+b", then "a%20%2B%20b".
std::string mailEscape(std::string_view s) {
  std::string q = http::QueryEscape(s);
  std::string out;
  out.reserve(q.size());
  for (char c : q) {
    if (c == '+') {
      out += "%20";  // a literal plus sign is already %2B
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string MailTo(std::string_view to, std::string_view subject, std::string_view body) {
  // The cut is made before escaping, so the limit counts the bytes of the plain text and no %XX
  // sequence is split.
  std::string text(body);
  if (body.size() > kEmailBodyMax)
    text = std::string(cutAtCharacter(body, kEmailBodyMax)) + std::string(kCutNote);
  return "mailto:" + std::string(to) + "?subject=" + mailEscape(subject) + "&body=" + mailEscape(text);
}

Result<std::string> App::SendReport(const ProblemReport& r) {
  supportRequest req{r.Area, std::string(trimSpace(r.Message)), std::string(trimSpace(r.ReplyTo)), r.Report,
                     Version()};
  if (req.Message.empty() && r.Area == "crash" && runs_) {
    // A crash report may be sent without a message: the recorded crash's error stands in. With no
    // crash on record the message stays empty and is refused below.
    if (auto crash = runs_->Crash()) req.Message = crash->Error;
  }
  if (req.Message.empty()) return Fail(Error("say what went wrong"));
  if (req.ReplyTo.find('@') == std::string::npos) return Fail(Error("an email address to reply to, please"));

  const std::string name(site::kName);
  auto res = http::Do({.method = "POST",
                       .url = site::Server() + "/api/support",
                       .headers = {{"Content-Type", "application/json"}},
                       .body = json::Write(req),
                       .timeout = kSupportTimeout},
                      stop_.get_token());
  if (!res) return Fail(Error(name + " didn't answer"));
  supportAnswer answer;
  // An unreadable body, such as an HTML error page, is reset to an empty answer, so no half-read
  // field is used and the status line is reported instead.
  if (!json::Read(res->body, answer)) answer = {};
  // Success needs both a 200 and a reference. A 200 without one falls through to the errors below,
  // where the service's own words come before the bare status.
  if (res->status == 200 && !answer.Ref.empty()) return answer.Ref;
  if (!answer.Error.empty()) return Fail(Error(answer.Error));
  return Fail(Error(name + " answered " + res->Status()));
}

std::string App::SupportAddress() { return std::string(site::kSupportEmail); }

Status App::OpenEmail(const std::string& subject, const std::string& body) {
  return ui_->OpenURL(MailTo(site::kSupportEmail, subject, body));
}

}  // namespace glintry::app
