// The web view's module, the one part of the program that links WebKit: the page's files on the
// program's own scheme, the page's data folder, the bridge's message handler with its replies on the
// main thread, the navigation rule and the file drop. It calls the program's own functions (the log,
// the bridge, the main loop), which the program exports to it.
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "base/json.h"
#include "base/log.h"
#include "window/internal.h"

namespace glintry::window {

namespace {

// Hosts the page in a WebKit view and links it to the program. makeView builds the view around one
// ViewState, which the scheme handler and the signal handlers receive as their data pointer. Page
// files come out through serve, page calls go through onCall to the bridge and return on the main
// thread, and loads, drops and outside links are reported through ViewEvents. The state belongs to
// the view and is deleted with it, while the file tree and the bridge are only pointed to and must
// outlive it.
struct ViewState {
  const FileTree* page;
  Bridge* bridge;
  ViewEvents events;
};

// Goes by the ending, case-sensitively. The responses carry nosniff, so a script or style sheet
// whose ending is not listed here would go out as application/octet-stream and be refused by the
// page.
std::string_view contentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".woff2")) return "font/woff2";
  if (path.ends_with(".txt")) return "text/plain";
  return "application/octet-stream";
}

// Answers one request on the program's scheme. Only the path picks the file, so a query such as
// "?again" changes nothing here.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* st = static_cast<ViewState*>(data);
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  std::string path = uri && g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  if (path.empty() || path == "/") path = "/index.html";
  // Embedded names have no leading slash: "/index.html" is read as "index.html". A host other than
  // "app", or an address that does not parse, ends in the same not-found error as a missing file.
  auto file = (host && std::string_view(host) == "app") ? st->page->Read(path.substr(1))
                                                        : Result<std::string_view>(Fail(Error("not found")));
  if (!file) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The embedded files live for the whole run, so the stream reads them in place.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->data(), static_cast<gssize>(file->size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->size()));
  const std::string type(contentType(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // With headers of its own the response takes its type from them, so it is given there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold references of their own, so these drop just the ones made
  // here.
  g_object_unref(response);
  g_object_unref(stream);
}

// A call from the page; answered later on the main thread.
gboolean onCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* st = static_cast<ViewState*>(data);
  g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // The answer comes after this handler has returned, so the reply and the script context each
  // need a reference of their own; the main-thread callback below drops both.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // A message that is not a string is passed on as an empty call, so the page still gets its
  // answer by the usual path.
  st->bridge->Call(text ? text : "", [reply, context](const PageCall&, Answer answer) {
    // The bridge may answer on another thread, while WebKit's objects may be touched on the main
    // thread only.
    OnMain([reply, context, answer = std::move(answer)] {
      if (answer) {
        JSCValue* v = jsc_value_new_string(context, answer->c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, answer.error().Message().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  // TRUE tells WebKit that the reply is being handled, which lets it be given later.
  return TRUE;
}

// The added slash ends the host name, so an address whose host merely begins with this one does
// not count as the program's own.
bool ownPage(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/"); }

// Decides where navigation may go. The program's own page may load in the view; a request for a
// new window is ignored even for an own address, because only the plain navigation type reaches
// the accepting branch.
gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                  gpointer data) {
  auto* st = static_cast<ViewState*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep the default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ownPage(u)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the window: web links go to the browser, the rest nowhere.
  webkit_policy_decision_ignore(decision);
  // Only the scheme: the rest of an address can carry what is nobody's business in a log.
  log::Debugf("refused a %s navigation", u.substr(0, u.find(':')));
  // Only http and https leave the program, so a file: or mailto: link is dropped without reaching
  // the callback.
  if ((u.starts_with("https://") || u.starts_with("http://")) && st->events.external) st->events.external(u);
  return TRUE;
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* st = static_cast<ViewState*>(data);
  // The signal fires at several stages of one load; only the last is reported.
  if (event == WEBKIT_LOAD_FINISHED && st->events.loaded) st->events.loaded();
}

// The drop is taken before the web view's own handlers, which would open the file as a page.
gboolean onDragMotion(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
  // Without an accepted action the source would treat the window as no target, and no drop would
  // follow.
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(w, "drag-motion");
  return TRUE;
}

gboolean onDragDrop(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
  // This only asks for the data; onDragData receives it later and finishes the drag.
  gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(w, "drag-drop");
  return TRUE;
}

// Takes the first address of the list and ignores the others. An address that is not a local file,
// such as a dragged web link, gives no path, and the drag then finishes as failed.
void onDragData(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                gpointer user) {
  auto* st = static_cast<ViewState*>(user);
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  bool taken = false;
  if (uris && uris[0]) {
    g_autofree char* path = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (path && st->events.dropped) {
      st->events.dropped(path);
      taken = true;
    }
  }
  // Every path must reach this call, or the source would keep waiting. The FALSE means the source
  // is not asked to delete its file.
  gtk_drag_finish(ctx, taken, FALSE, time);
  g_signal_stop_emission_by_name(w, "drag-data-received");
}

std::string dataFolder() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / "glintry-pro" / "webview";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The mode is set on every call, not just at creation, so a folder that already exists is
  // narrowed to its owner too. A failure is logged and the path is still returned.
  if (ec || ::chmod(dir.c_str(), 0700) != 0)
    log::Printf("the window's data folder %s: %v", dir.string(), ec.message());
  return dir.string();
}

GtkWidget* makeView(const FileTree& page, Bridge& bridge, ViewEvents events, const std::string& route) {
  // A raw pointer because C callbacks share it; ownership passes to the view near the end of this
  // function.
  auto* st = new ViewState{&page, &bridge, std::move(events)};

  const std::string data = dataFolder();
  const std::string cache =
      (std::filesystem::path(g_get_user_cache_dir()) / "glintry-pro" / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Must come before the load below, whose address is on this scheme.
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serve, st, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked as secure, the scheme is treated like https, so the page is not barred from features
  // kept for secure origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "glintry", nullptr);
  // The signal's detail after "::" must equal the handler name registered above, or the page's
  // calls reach nobody.
  g_signal_connect(content, "script-message-with-reply-received::glintry", G_CALLBACK(onCall), st);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  // The view holds its own references to the context and the content manager, so they now live as
  // long as it does.
  g_object_unref(context);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onPolicy), st);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), st);
  g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), st);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), st);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragData), st);
  // Ties the state's life to the view: GObject runs the deleter when the view is finalized.
  g_object_set_data_full(G_OBJECT(view), "glintry-view-state", st,
                         [](gpointer p) { delete static_cast<ViewState*>(p); });

  // The query has to stand before the fragment: the route "#/focus" gives the start page followed
  // by "?again#/focus". An empty route opens the plain start page.
  const std::string uri =
      route.empty() ? std::string(kStartPage) : std::string(kStartPage) + "?again" + route;
  webkit_web_view_load_uri(view, uri.c_str());
  return GTK_WIDGET(view);
}

// Finishes an Ask. The unique_ptr takes over the function allocated there, so it is freed here,
// and it is called exactly once: with the text, or with nothing if the script failed or its value
// was not a string.
void onAnswer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
      static_cast<std::function<void(std::optional<std::string>)>*>(data));
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &err);
  std::optional<std::string> answer;
  if (value && jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    if (text) answer = text;
  }
  if (value) g_object_unref(value);
  if (err) {
    log::Debugf("window: the page did not answer: %s", err->message);
    g_clear_error(&err);
  }
  (*done)(std::move(answer));
}

class Views final : public ViewModule {
 public:
  GtkWidget* Make(const FileTree& page, Bridge& bridge, ViewEvents events,
                  const std::string& route) override {
    return makeView(page, bridge, std::move(events), route);
  }

  void Run(GtkWidget* view, std::string_view script) override {
    // The length is passed along, so the script need not end in a null byte. With no callback, the
    // result and any script error are dropped.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  void Ask(GtkWidget* view, std::string_view script,
           std::function<void(std::optional<std::string>)> done) override {
    // The function is moved to the heap because it must outlive this call; onAnswer frees it.
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        onAnswer, new std::function<void(std::optional<std::string>)>(std::move(done)));
  }
};

}  // namespace

}  // namespace glintry::window

extern "C" glintry::window::ViewModule* glintry_view_module_v1() {
  // Made on the first call and the same object on each later one; callers must not delete it.
  static glintry::window::Views views;
  return &views;
}
