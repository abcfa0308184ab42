// The ideas form: the form and similar ideas passed to the window as the site sent them, and a sent
// idea with the program's version and the keyboard found.
#include <chrono>

#include "app/app.h"
#include "base/format.h"
#include "http/http.h"
#include "site/site.h"

namespace glintry::app {

namespace {

using namespace std::chrono_literals;

// One limit for every exchange with the ideas form.
constexpr std::chrono::milliseconds kIdeasTimeout = 20s;
// The largest answer read before decoding.
constexpr size_t kMaxIdeasBody = size_t{4} << 20;

// What goes to the site: the idea's keys, then the program's version and the keyboard found.
struct IdeaBody {
  app::Idea Idea;
  std::string Version;
  std::string Keyboard;
};

void JsonWrite(json::Writer& w, const IdeaBody& b) {
  w.BeginObject();
  std::apply(
      [&](const auto&... field) { ((w.Key(field.name), json::Encode(w, b.Idea.*(field.member))), ...); },
      JsonFields(std::type_identity<app::Idea>{}));
  w.Key("version");
  w.String(b.Version);
  w.Key("keyboard");
  w.String(b.Keyboard);
  w.EndObject();
}

[[maybe_unused]] Status JsonRead(const json::Value&, IdeaBody&, const json::Path&) { return {}; }

// The site's answer to a sent idea.
struct IdeaAnswer {
  int64_t ID = 0;
  std::string Claim{};
  std::string Error{};
};
constexpr auto JsonFields(std::type_identity<IdeaAnswer>) {
  return std::tuple{json::F("id", &IdeaAnswer::ID), json::F("claim", &IdeaAnswer::Claim),
                    json::F("error", &IdeaAnswer::Error)};
}

Error didntAnswer() { return Errorf("%s didn't answer", site::kName); }
Error answered(const http::Response& r) { return Errorf("%s answered %s", site::kName, r.Status()); }

std::string trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

// A GET of the site's JSON: the decoded answer of a 200.
Result<json::Value> getJSON(const std::string& path, std::stop_token stop) {
  http::Request req;
  req.url = site::Server() + path;
  req.timeout = kIdeasTimeout;
  req.maxBody = kMaxIdeasBody;
  auto r = http::Do(req, stop);
  if (!r) return Fail(didntAnswer());
  if (r->status != 200) return Fail(answered(*r));
  if (r->cut) return Fail(Errorf("%s's answer is over %d bytes", site::kName, kMaxIdeasBody));
  return json::Parse(r->body);
}

json::Raw raw(const json::Value& v) {
  json::Writer w;
  w.WriteValue(v);
  return json::Raw{w.Take()};
}

}  // namespace

Result<json::Raw> App::IdeaForm() { return raw(TRY(getJSON("/api/ideas/form", stop_.get_token()))); }

Result<json::Raw> App::SimilarIdeas(const std::string& words) {
  const json::Value v = TRY(getJSON("/api/ideas?q=" + http::QueryEscape(trimmed(words)), stop_.get_token()));
  const json::Value* ideas = v.type == json::Value::Type::kObject ? v.Find("ideas") : nullptr;
  return ideas != nullptr ? raw(*ideas) : json::Raw{"null"};
}

Result<app::SentIdea> App::SendIdea(const app::Idea& idea) {
  IdeaBody body{idea, opts_.version.empty() ? "development" : opts_.version, {}};
  if (eng_) {
    if (auto kb = eng_->Devices().Keyboard) body.Keyboard = kb->Name;
  }
  http::Request req;
  req.method = "POST";
  req.url = site::Server() + "/api/ideas";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::Write(body);
  req.timeout = kIdeasTimeout;
  req.maxBody = kMaxIdeasBody;
  auto r = http::Do(req, stop_.get_token());
  if (!r) return Fail(didntAnswer());
  IdeaAnswer got;
  if (!r->cut) (void)json::Read(r->body, got);
  if (r->status != 200) {
    if (!got.Error.empty()) return Fail(Error(got.Error));
    return Fail(answered(*r));
  }
  // Only a page of the site itself is opened for the sender.
  if (!got.Claim.empty() && got.Claim.starts_with(site::Server() + "/")) (void)ui_->OpenURL(got.Claim);
  return app::SentIdea{got.ID, got.Claim};
}

Status App::OpenIdeas(int64_t number) {
  std::string url = site::Server() + "/ideas/";
  if (number > 0) url += std::to_string(number);
  return ui_->OpenURL(url);
}

}  // namespace glintry::app
