// The window shell over GTK: events into the page, work on the main thread, the window, the
// clipboard, the open-file dialog and links in the browser.
#include <future>

#include "base/json.h"
#include "base/log.h"
#include "window/internal.h"

namespace glintry::window {

namespace {

using namespace std::chrono_literals;

// How often a thread waiting for the main loop looks whether the loop has ended meanwhile.
constexpr auto kMainWaitCheck = 100ms;

gboolean runOnce(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void dropFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void OnMain(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(fn)),
                             dropFn);
}

GtkShell::GtkShell(GtkApplication* app) : app_(app) {}

void GtkShell::Attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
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
  // JSON text is a JavaScript expression, so the value goes in as it is.
  std::string script = "window.glintry && window.glintry.emit(" + json::Quote(name) + ", " +
                       (value ? *value : std::string("undefined")) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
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
  RunOnMain([this] {
    if (!window_) return;
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
    log::Debugf("window shown");
  });
}

void GtkShell::Hide() {
  RunOnMain([this] {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  });
}

void GtkShell::Quit() {
  // Queued on the main loop, so a quit asked before the loop runs ends it as soon as it runs.
  OnMain([this] { g_application_quit(G_APPLICATION(app_)); });
}

}  // namespace glintry::window
