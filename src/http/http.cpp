// libcurl under every request: one easy handle in a multi handle, so that a stop wakes the wait at
// once instead of at the next progress tick.
#include "http/http.h"

#include <curl/curl.h>

#include <memory>

#include "base/dynload.h"
#include "base/format.h"

namespace glintry::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr int kPollMillis = 1000;  // the longest wait between looks at the transfer; a stop wakes it

// libcurl's entry points, loaded with the library the first time a request is made: the command
// line's other commands never pay for loading it and the TLS libraries it brings.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

const Result<Curl>& loadCurl() {
  static const Result<Curl> lib = []() -> Result<Curl> {
    auto so = TRY(dynload::Library::Open("libcurl.so.4"));
    Curl c{};
    TRY_VOID(so.Load(c.global_init, "curl_global_init"));
    TRY_VOID(so.Load(c.easy_init, "curl_easy_init"));
    TRY_VOID(so.Load(c.easy_cleanup, "curl_easy_cleanup"));
    TRY_VOID(so.Load(c.easy_setopt, "curl_easy_setopt"));
    TRY_VOID(so.Load(c.easy_getinfo, "curl_easy_getinfo"));
    TRY_VOID(so.Load(c.easy_strerror, "curl_easy_strerror"));
    TRY_VOID(so.Load(c.multi_init, "curl_multi_init"));
    TRY_VOID(so.Load(c.multi_cleanup, "curl_multi_cleanup"));
    TRY_VOID(so.Load(c.multi_add_handle, "curl_multi_add_handle"));
    TRY_VOID(so.Load(c.multi_remove_handle, "curl_multi_remove_handle"));
    TRY_VOID(so.Load(c.multi_perform, "curl_multi_perform"));
    TRY_VOID(so.Load(c.multi_poll, "curl_multi_poll"));
    TRY_VOID(so.Load(c.multi_wakeup, "curl_multi_wakeup"));
    TRY_VOID(so.Load(c.multi_info_read, "curl_multi_info_read"));
    TRY_VOID(so.Load(c.multi_strerror, "curl_multi_strerror"));
    TRY_VOID(so.Load(c.slist_append, "curl_slist_append"));
    TRY_VOID(so.Load(c.slist_free_all, "curl_slist_free_all"));
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return lib;
}

// The loaded library; only called once a request has loaded it.
const Curl& curl() { return *loadCurl(); }

struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

struct Sink {
  Response* answer;
  size_t max;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = sink->max - sink->answer->body.size();
  sink->answer->body.append(data, std::min(room, len));
  if (len > room) {
    sink->answer->cut = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  return len;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Keeps the header lines of the latest answer: a redirect or an interim answer starts a new set.
size_t readHeader(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

// "Get", "Post": how the failed request is named in front of its address.
std::string opName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

// The address in front of the reason, which is kept as the cause for callers that name the peer
// their own way.
Error failure(const Request& req, Error why) {
  std::string message = Sprintf("%s %q: %s", opName(req.method), req.url, why.Message());
  return Error::Wrap(std::move(message), std::move(why));
}

Error failure(const Request& req, std::string why) { return failure(req, Error(std::move(why))); }

}  // namespace

const Error& ErrTimeout() {
  static const Error e = Error::Sentinel("timeout");
  return e;
}

const Error& ErrCanceled() {
  static const Error e = Error::Sentinel("context canceled");
  return e;
}

Result<Response> Do(const Request& req, std::stop_token stop) {
  if (const auto& lib = loadCurl(); !lib) return Fail(failure(req, lib.error().Message()));
  std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl().multi_init());
  if (!easy || !multi) return Fail(Error("out of memory"));

  Response answer;
  Sink sink{&answer, req.maxBody};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl().slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  bool expectGiven = false;
  for (const auto& [name, value] : req.headers) {
    if (!addHeader(name + ": " + value)) return Fail(Error("out of memory"));
    expectGiven = expectGiven || FindHeader({{name, value}}, "Expect").has_value();
  }
  // Without this curl holds a larger body back for a second, waiting for "100 Continue".
  if (!expectGiven && !addHeader("Expect:")) return Fail(Error("out of memory"));

  CURL* c = easy.get();
  curl().easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L);
  curl().easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Every coding curl decodes; the cap sees decoded bytes.
  if (req.decode) curl().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl().easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
  curl().easy_setopt(c, CURLOPT_HEADERDATA, &answer.headers);
  curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.caFile.empty()) curl().easy_setopt(c, CURLOPT_CAINFO, req.caFile.c_str());
  if (req.method == "HEAD") {
    curl().easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // A DELETE without a body goes without Content-Length and Content-Type, as a GET does.
    const bool body =
        !req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (body) {
      curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl().easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
    }
    if (req.method != (body ? "POST" : "GET"))
      curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  if (stop.stop_requested()) return Fail(failure(req, ErrCanceled()));
  curl().multi_add_handle(multi.get(), c);
  CURLcode done = CURLE_OK;
  bool finished = false;
  {
    std::stop_callback wake(stop, [&] { curl().multi_wakeup(multi.get()); });
    while (!finished && !stop.stop_requested()) {
      int running = 0;
      if (CURLMcode mc = curl().multi_perform(multi.get(), &running); mc != CURLM_OK) {
        curl().multi_remove_handle(multi.get(), c);
        return Fail(failure(req, curl().multi_strerror(mc)));
      }
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = msg->data.result;
          finished = true;
        }
      }
      if (!finished) curl().multi_poll(multi.get(), nullptr, 0, kPollMillis, nullptr);
    }
  }
  curl().multi_remove_handle(multi.get(), c);
  if (!finished) return Fail(failure(req, ErrCanceled()));
  long status = 0;
  curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  if (done == CURLE_WRITE_ERROR && answer.cut) return answer;
  if (done != CURLE_OK) {
    std::string why = errbuf[0] != '\0' ? errbuf : curl().easy_strerror(done);
    if (done == CURLE_OPERATION_TIMEDOUT) return Fail(failure(req, Error::Wrap(why, ErrTimeout())));
    return Fail(failure(req, why));
  }
  return answer;
}

}  // namespace glintry::http
