// The window shell over GTK: events into the page, work on the main thread, the window, the
// clipboard, the open-file dialog and links in the browser.
#include <algorithm>
#include <future>

#include "base/json.h"
#include "base/log.h"
#include "base/posix.h"
#include "window/internal.h"

namespace glintry::window {

namespace {

using namespace std::chrono_literals;

// Events kept for a page that is still loading; more are dropped.
constexpr size_t kWaitingEvents = 64;
// How often a thread waiting for the main loop looks whether the loop has ended meanwhile.
constexpr auto kMainWaitCheck = 100ms;

gboolean runOnce(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void dropFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

}  // namespace

void OnMain(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(fn)),
                             dropFn);
}

GtkShell::GtkShell(GtkApplication* app) : app_(app) {}

void GtkShell::Attach(GtkWindow* window,
                      std::function<GtkWidget*(ViewModule& views, const std::string& route)> make) {
  window_ = window;
  make_ = std::move(make);
}

bool GtkShell::makeView() {
  if (view_) return true;
  if (!window_ || !make_) return false;
  if (!views_) {
    auto views = LoadViewModule();
    if (!views) {
      log::Printf("the window can't open: %v", views.error());
      return false;
    }
    views_ = *views;
    if (opening_) opening_->module = since(opening_->asked);
  }
  pageReady_ = false;
  waiting_.clear();
  view_ = make_(*views_, std::exchange(route_, {}));
  if (opening_) opening_->made = since(opening_->asked);
  gtk_container_add(GTK_CONTAINER(window_), view_);
  gtk_widget_show(view_);
  return true;
}

void GtkShell::Hidden() {
  opening_.reset();
  if (releaseDue_) g_source_remove(releaseDue_);
  releaseDue_ = g_timeout_add_seconds(static_cast<guint>(kReleaseAfter.count()), onReleaseDue, this);
}

gboolean GtkShell::onReleaseDue(gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  s->releaseDue_ = 0;
  s->askRelease();
  return G_SOURCE_REMOVE;
}

void GtkShell::askRelease() {
  if (!view_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  // The page keeps its place in its address; an open dialog may hold an edit not yet saved.
  static constexpr std::string_view ask =
      "JSON.stringify([location.hash, document.querySelector('[role=dialog]') !== null])";
  views_->Ask(view_, ask,
              [this, view = view_](std::optional<std::string> answer) { onAsked(view, std::move(answer)); });
}

void GtkShell::onAsked(GtkWidget* view, std::optional<std::string> answer) {
  if (view != view_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  std::string route;
  bool keep = true;  // a page that can't tell may hold an edit: it stays
  if (answer) {
    auto parsed = json::Parse(*answer);
    if (parsed && parsed->items.size() == 2) {
      route = parsed->items[0].text;
      keep = parsed->items[1].type != json::Value::Type::kBool || parsed->items[1].boolean;
    }
  }
  if (keep) {
    log::Debugf("window: the hidden page shows a dialog, so it stays");
    Hidden();  // asked again later
    return;
  }
  release(std::move(route));
}

void GtkShell::release(std::string route) {
  // Only a fragment of the page's own routes goes back into its address.
  const bool plain = route.starts_with("#/") && std::all_of(route.begin() + 2, route.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || c == '-' || c == '/';
                     });
  route_ = plain ? route : "#/";
  gtk_widget_destroy(view_);
  view_ = nullptr;
  pageReady_ = false;
  log::Debugf("window: hidden for %ds, its page is let go at %s", kReleaseAfter.count(), route_);
  if (!trimDue_) trimDue_ = g_timeout_add_seconds(static_cast<guint>(kTrimAfter.count()), onTrimDue, this);
}

gboolean GtkShell::onTrimDue(gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  s->trimDue_ = 0;
  // WebKit's libraries stay loaded, but nothing runs their code while there is no web view: their
  // pages, and the heap the page's objects left free, go back to the system.
  if (!s->view_) {
    posix::TrimMemory(posix::Trim::kEveryObject);
    log::Debugf("window: the memory its page used is handed back");
  }
  return G_SOURCE_REMOVE;
}

void GtkShell::PageReady() {
  if (opening_) opening_->loaded = since(opening_->asked);
  pageReady_ = true;
  for (const auto& [name, value] : std::exchange(waiting_, {})) deliver(name, value);
}

void GtkShell::Drawn() {
  if (!opening_ || !pageReady_) return;
  const Opening o = *std::exchange(opening_, std::nullopt);
  const auto ms = [](std::optional<std::chrono::milliseconds> t) { return t ? t->count() : int64_t{-1}; };
  // Where the time went: the module's load (the first open only), the web view's making (which
  // starts its web processes), the page's load, and the paint after it.
  std::string phases =
      o.made ? Sprintf("its web view was made at %dms, its page loaded at %dms", ms(o.made), ms(o.loaded))
             : std::string("its page was kept");
  if (o.module) phases = Sprintf("the web view's module loaded at %dms, ", ms(o.module)) + phases;
  log::Debugf("window opened: its page painted %dms after it was asked to show (%s)", since(o.asked).count(),
              phases);
}

void GtkShell::SetRunning(bool on) { running_.store(on); }

void GtkShell::Also(std::function<void(std::string_view, const std::optional<std::string>&)> also) {
  std::lock_guard lock(mu_);
  also_ = std::move(also);
}

void GtkShell::Post(std::string_view name, const std::optional<std::string>& value) {
  std::function<void(std::string_view, const std::optional<std::string>&)> also;
  bool post = true;
  {
    std::lock_guard lock(mu_);
    also = also_;
    if (name == "frame") {
      // Only the newest preview matters: one delivery waits at a time and takes the newest.
      frame_ = value;
      post = !std::exchange(framePosted_, true);
    }
  }
  if (also) also(name, value);
  if (name == "frame") {
    if (post) OnMain([this] { flushFrame(); });
    return;
  }
  OnMain([this, n = std::string(name), value] { deliver(n, value); });
}

void GtkShell::flushFrame() {
  std::optional<std::string> frame;
  {
    std::lock_guard lock(mu_);
    frame = std::move(frame_);
    frame_.reset();
    framePosted_ = false;
  }
  deliver("frame", frame);
}

void GtkShell::deliver(std::string_view name, const std::optional<std::string>& value) {
  if (!view_) return;
  if (!pageReady_) {
    // A page made anew hears what was asked of it while it loaded (a dialog chosen in the menu);
    // previews are of no use by then.
    if (name != "frame" && waiting_.size() < kWaitingEvents) waiting_.push_back({std::string(name), value});
    return;
  }
  // JSON text is a JavaScript expression, so the value goes in as it is.
  std::string script = "window.glintry && window.glintry.emit(" + json::Quote(name) + ", " +
                       (value ? *value : std::string("undefined")) + ");";
  views_->Run(view_, script);
}

void GtkShell::RunOnMain(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default()) || !running_.load()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  OnMain([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  // The loop may end before it takes the work; then it never runs.
  while (ran.wait_for(kMainWaitCheck) != std::future_status::ready) {
    if (!running_.load()) return;
  }
}

Status GtkShell::OpenURL(std::string_view url) {
  // Only web and mail addresses leave the program; anything else could start a local handler.
  std::string u(url);
  g_autofree char* scheme = g_uri_parse_scheme(u.c_str());
  std::string s = scheme ? scheme : "";
  if (s != "http" && s != "https" && s != "mailto")
    return Fail(Errorf("can't open %q: not a web or mail address", u));
  Status result;
  RunOnMain([&] {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &err)) {
      result = Fail(Errorf("opening %s: %s", u, err ? err->message : "no handler"));
      g_clear_error(&err);
    }
  });
  return result;
}

Status GtkShell::SetClipboard(std::string_view text) {
  std::string t(text);
  RunOnMain([&] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(),
                           static_cast<gint>(t.size()));
  });
  return {};
}

Result<std::optional<std::string>> GtkShell::OpenFile(std::string_view title) {
  std::optional<std::string> chosen;
  std::string t(title);
  RunOnMain([&] {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(t.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (path) chosen = path;
    }
    g_object_unref(dialog);
  });
  return chosen;
}

Result<std::string> GtkShell::SaveFile(const app::SaveDialog& d) {
  std::string chosen;
  RunOnMain([&] {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(d.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, d.name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, d.filter.c_str());
    gtk_file_filter_add_pattern(filter, d.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      g_autofree char* path = gtk_file_chooser_get_filename(chooser);
      if (path) chosen = path;
    }
    g_object_unref(dialog);
  });
  return chosen;
}

void GtkShell::Show() {
  const auto asked = std::chrono::steady_clock::now();
  RunOnMain([this, asked] {
    if (!window_) return;
    if (releaseDue_) g_source_remove(std::exchange(releaseDue_, 0));
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) opening_.emplace().asked = asked;
    // Without its web view the window would show an empty frame; the service runs on either way.
    if (!makeView()) {
      opening_.reset();
      return;
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
    log::Debugf("window shown");
  });
}

void GtkShell::Hide() {
  RunOnMain([this] {
    if (!window_) return;
    gtk_widget_hide(GTK_WIDGET(window_));
    Hidden();
  });
}

void GtkShell::Quit() {
  // Queued on the main loop, so a quit asked before the loop runs ends it as soon as it runs.
  OnMain([this] { g_application_quit(G_APPLICATION(app_)); });
}

}  // namespace glintry::window
