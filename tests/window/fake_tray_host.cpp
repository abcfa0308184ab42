// A StatusNotifier watcher and host on the session bus, for the program's tray test: it owns
// org.kde.StatusNotifierWatcher, takes the first item that registers (until its owner leaves the bus,
// as a panel's watcher forgets an ended program's icon), reads the item's menu through
// com.canonical.dbusmenu and prints its rows, one a line, indented by depth:
//   "Label", "Label [greyed]", "Label (x)" for a marked radio item, "---" for a separator.
// Each line of standard input is a request: "rows" prints the menu ending with a line "end";
// "click LABEL" sends a click to the first row with that label and prints "clicked" or "no row".
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

std::string itemOwner, itemPath;

int registerItem(sd_bus_message* m, void*, sd_bus_error*) {
  const char* service = nullptr;
  if (int r = sd_bus_message_read(m, "s", &service); r < 0) return r;
  // An item names itself by its object path or by a bus name; the sender owns it either way.
  if (itemOwner.empty()) {
    itemOwner = sd_bus_message_get_sender(m);
    itemPath = service[0] == '/' ? service : "/StatusNotifierItem";
  }
  return sd_bus_reply_method_return(m, "");
}

// An item whose owner left the bus is forgotten, so a program started again shows its own menu.
int ownerChanged(sd_bus_message* m, void*, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (int r = sd_bus_message_read(m, "sss", &name, &before, &after); r < 0) return r;
  if (!itemOwner.empty() && itemOwner == name && after[0] == '\0') {
    itemOwner.clear();
    itemPath.clear();
  }
  return 0;
}

int registerHost(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  if (itemOwner.empty()) return sd_bus_message_append(reply, "as", 0);
  std::string entry = itemOwner + itemPath;
  return sd_bus_message_append(reply, "as", 1, entry.c_str());
}

int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

int protocol(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", items, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", hostRegistered, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", protocol, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

struct Row {
  int id = 0;
  int depth = 0;
  std::string text;
};

// Reads one (ia{sv}av) layout node and its children into rows.
int readNode(sd_bus_message* m, int depth, std::vector<Row>& rows) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r <= 0) return r;
  Row row;
  row.depth = depth;
  if ((r = sd_bus_message_read(m, "i", &row.id)) < 0) return r;
  std::string label, type, toggle;
  bool enabled = true;
  int state = 0;
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    std::string k = key;
    const char* s = nullptr;
    int b = 0;
    if (k == "label" || k == "type" || k == "toggle-type") {
      if ((r = sd_bus_message_read(m, "v", "s", &s)) < 0) return r;
      (k == "label" ? label : k == "type" ? type : toggle) = s;
    } else if (k == "enabled") {
      if ((r = sd_bus_message_read(m, "v", "b", &b)) < 0) return r;
      enabled = b != 0;
    } else if (k == "toggle-state") {
      if ((r = sd_bus_message_read(m, "v", "i", &state)) < 0) return r;
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  if (depth > 0) {
    row.text = type == "separator" ? "---" : label;
    if (!enabled) row.text += " [greyed]";
    if (toggle == "radio" && state == 1) row.text += " (x)";
    rows.push_back(row);
  }
  if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    if ((r = readNode(m, depth + 1, rows)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The object path of the item's menu (its "Menu" property).
int menuPath(sd_bus* bus, std::string& out) {
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_get_property(bus, itemOwner.c_str(), itemPath.c_str(), "org.kde.StatusNotifierItem", "Menu",
                              &err, &reply, "o");
  sd_bus_error_free(&err);
  const char* path = nullptr;
  // The answer stands inside the property's variant already.
  if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
  if (r >= 0) out = path;
  sd_bus_message_unref(reply);
  return r;
}

int menuRows(sd_bus* bus, std::vector<Row>& rows) {
  if (itemOwner.empty()) return -EAGAIN;
  std::string menu;
  int r = menuPath(bus, menu);
  if (r < 0) return r;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus, itemOwner.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout", &err,
                         &reply, "iias", 0, -1, 0);
  sd_bus_error_free(&err);
  if (r < 0) return r;
  uint32_t revision = 0;
  r = sd_bus_message_read(reply, "u", &revision);
  if (r >= 0) r = readNode(reply, 0, rows);
  sd_bus_message_unref(reply);
  return r;
}

int click(sd_bus* bus, const std::vector<Row>& rows, const std::string& label) {
  for (const Row& row : rows) {
    if (row.text != label) continue;
    std::string menu;
    int r = menuPath(bus, menu);
    if (r < 0) return r;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    r = sd_bus_call_method(bus, itemOwner.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event", &err,
                           nullptr, "isvu", row.id, "clicked", "i", 0, 0u);
    sd_bus_error_free(&err);
    return r < 0 ? r : 1;
  }
  return 0;
}

}  // namespace

int main() {
  sd_bus* bus = nullptr;
  if (int r = sd_bus_open_user(&bus); r < 0) {
    std::fprintf(stderr, "fake-tray-host: opening the bus: %s\n", std::strerror(-r));
    return 1;
  }
  sd_bus_add_object_vtable(bus, nullptr, kWatcherPath, kWatcher, kVtable, nullptr);
  if (int r = sd_bus_request_name(bus, kWatcher, 0); r < 0) {
    std::fprintf(stderr, "fake-tray-host: taking the name: %s\n", std::strerror(-r));
    return 1;
  }
  if (int r = sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameOwnerChanged", ownerChanged, nullptr);
      r < 0) {
    std::fprintf(stderr, "fake-tray-host: following the bus names: %s\n", std::strerror(-r));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // The bus is served while waiting for a request; requests are answered in turn.
  std::string line;
  for (;;) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    FD_SET(sd_bus_get_fd(bus), &in);
    timeval wait{0, 200'000};
    ::select(std::max(STDIN_FILENO, sd_bus_get_fd(bus)) + 1, &in, nullptr, nullptr, &wait);
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    if (!FD_ISSET(STDIN_FILENO, &in)) continue;
    if (!std::getline(std::cin, line)) break;
    std::vector<Row> rows;
    int r = menuRows(bus, rows);
    if (line == "rows") {
      if (r < 0) std::printf("no menu: %s\n", std::strerror(-r));
      for (const Row& row : rows) std::printf("%*s%s\n", 2 * (row.depth - 1), "", row.text.c_str());
      std::printf("end\n");
    } else if (line.starts_with("click ")) {
      int c = r < 0 ? r : click(bus, rows, line.substr(6));
      std::printf("%s\n", c > 0 ? "clicked" : c == 0 ? "no row" : std::strerror(-c));
    }
    std::fflush(stdout);
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
