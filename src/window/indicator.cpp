// The menu-bar icon over Ayatana AppIndicator (a StatusNotifier item): its menu drawn from the
// menu's rows, and whether a host is there to show it at all.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "window/internal.h"

namespace glintry::window {

namespace {

constexpr const char* kIndicatorID = "glintry-pro";
constexpr const char* kIconName = "glintry-pro";
// The panel icon an installed copy puts in the icon theme (data/linux); a copy run from its build
// folder writes kIconName's picture to a folder of its own instead.
constexpr const char* kThemedIcon = "glintry-pro-panel";
constexpr const char* kRowKey = "glintry-row";

// Writes the icon where the indicator's host can read it; the folder, or empty on failure.
std::string iconFolder(const FileTree& data) {
  auto png = data.Read("glintry-pro.png");
  if (!png) return {};
  std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / "glintry-pro" / "icons";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / "glintry-pro.png", std::ios::binary | std::ios::trunc);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
  if (!out) {
    log::Printf("writing the menu-bar icon to %s failed", dir.string());
    return {};
  }
  return dir.string();
}

}  // namespace

struct Indicator::State {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;  // the menu now attached
  std::function<void(const app::TrayItem&)> choose;
};

namespace {

void onActivate(GtkMenuItem* item, gpointer data) {
  auto* st = static_cast<Indicator::State*>(data);
  auto* row = static_cast<app::TrayItem*>(g_object_get_data(G_OBJECT(item), kRowKey));
  if (!row) return;
  // A radio item is marked by the next rebuild, not by GTK's toggle on the click.
  if (GTK_IS_CHECK_MENU_ITEM(item) && row->Radio && !row->Marked) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
  }
  st->choose(*row);
}

GtkWidget* build(const std::vector<app::TrayItem>& rows, Indicator::State* st, GtkWidget** open) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& r : rows) {
    GtkWidget* item = nullptr;
    switch (r.kind) {
      case app::TrayItem::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case app::TrayItem::Kind::Submenu:
        item = gtk_menu_item_new_with_label(r.Label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build(r.Items, st, open));
        break;
      case app::TrayItem::Kind::Item:
        if (r.Radio) {
          item = gtk_check_menu_item_new_with_label(r.Label.c_str());
          gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), r.Marked);
        } else {
          item = gtk_menu_item_new_with_label(r.Label.c_str());
        }
        gtk_widget_set_sensitive(item, !r.Greyed);
        g_object_set_data_full(G_OBJECT(item), kRowKey, new app::TrayItem(r),
                               [](gpointer p) { delete static_cast<app::TrayItem*>(p); });
        if (r.Do == app::TrayDo::Open) *open = item;
        g_signal_connect(item, "activate", G_CALLBACK(onActivate), st);
        break;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

Indicator::Indicator(const FileTree& data, std::function<void(const app::TrayItem&)> choose)
    : state_(std::make_shared<State>()) {
  state_->choose = std::move(choose);
  const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kThemedIcon);
  const char* icon = themed ? kThemedIcon : kIconName;
  state_->indicator = app_indicator_new(kIndicatorID, icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!themed) {
    if (std::string dir = iconFolder(data); !dir.empty())
      app_indicator_set_icon_theme_path(state_->indicator, dir.c_str());
  }
  app_indicator_set_icon_full(state_->indicator, icon, "glintry Pro");
  app_indicator_set_title(state_->indicator, "glintry Pro");
  // The host wants a menu from the start; the first real one comes when the application started.
  state_->menu = gtk_menu_new();
  g_object_ref_sink(state_->menu);
  app_indicator_set_menu(state_->indicator, GTK_MENU(state_->menu));
  app_indicator_set_status(state_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Indicator::~Indicator() {
  if (state_->menu) g_object_unref(state_->menu);
  g_object_unref(state_->indicator);
}

void Indicator::Show(std::vector<app::TrayItem> rows, std::string tooltip) {
  // Only hands over: a caller may hold locks that a menu action on the main loop needs.
  OnMain([st = state_, rows = std::move(rows), tooltip = std::move(tooltip)] {
    GtkWidget* open = nullptr;
    GtkWidget* menu = build(rows, st.get(), &open);
    g_object_ref_sink(menu);
    // The indicator checks that its middle-click item sits in the menu whenever either changes, and
    // climbs from an item of a menu it no longer holds into nothing (a GTK critical). So the old
    // item goes first, and the new one comes once its menu is in place.
    app_indicator_set_secondary_activate_target(st->indicator, nullptr);
    app_indicator_set_menu(st->indicator, GTK_MENU(menu));
    if (open) app_indicator_set_secondary_activate_target(st->indicator, open);
    app_indicator_set_title(st->indicator, tooltip.c_str());
    // The old menu goes only once the new one is in place.
    GtkWidget* old = std::exchange(st->menu, menu);
    if (old) {
      gtk_widget_destroy(old);
      g_object_unref(old);
    }
  });
}

bool HasTrayHost() {
  GError* err = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, &err);
  if (!owned) {
    g_clear_error(&err);
    return false;
  }
  gboolean has = FALSE;
  g_variant_get(owned, "(b)", &has);
  return has;
}

}  // namespace glintry::window
