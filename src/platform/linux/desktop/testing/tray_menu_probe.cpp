#include "platform/linux/desktop/testing/tray_menu_probe.h"

#include <memory>
#include <optional>
#include <vector>

#include <gio/gio.h>

namespace murmex::test_support {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Reply = std::unique_ptr<GVariant, VariantUnref>;

Result<Reply> call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return make_error("{} {} on {}: {}", interface, method, path, text);
  }
  return Reply(reply);
}

// The bus name the process `program` owns.
Result<std::string> name_of(GDBusConnection* bus, pid_t program) {
  auto names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                    nullptr, "(as)");
  if (!names) return std::move(names).take_error();
  GVariantIter* iter = nullptr;
  g_variant_get(names->get(), "(as)", &iter);
  const gchar* name = nullptr;
  std::optional<std::string> found;
  while (!found && g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    auto pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    guint32 owner = 0;
    if (pid) g_variant_get(pid->get(), "(u)", &owner);
    if (pid && static_cast<pid_t>(owner) == program) found = name;
  }
  g_variant_iter_free(iter);
  if (!found) return Error{"the program has no connection to the session bus"};
  return *found;
}

// The path of the first object below `path` that serves `interface`.
std::optional<std::string> find_object(GDBusConnection* bus, const std::string& name, const std::string& path,
                                       const char* interface) {
  auto xml = call(bus, name, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
  if (!xml) return std::nullopt;
  const gchar* text = nullptr;
  g_variant_get(xml->get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  if (!node) return std::nullopt;
  std::optional<std::string> found;
  if (g_dbus_node_info_lookup_interface(node, interface)) found = path;
  for (GDBusNodeInfo** child = node->nodes; !found && child && *child; ++child) {
    found = find_object(bus, name, path == "/" ? "/" + std::string((*child)->path)
                                               : path + "/" + (*child)->path,
                        interface);
  }
  g_dbus_node_info_unref(node);
  return found;
}

// The number of the top-level menu entry labelled `label`.
Result<std::optional<gint32>> entry_number(GDBusConnection* bus, const std::string& name, const std::string& menu,
                                           std::string_view label) {
  const gchar* properties[] = {"label", nullptr};
  auto layout = call(bus, name, menu, kMenuInterface, "GetLayout", g_variant_new("(ii^as)", 0, -1, properties),
                     "(u(ia{sv}av))");
  if (!layout) return std::move(layout).take_error();
  Reply root(g_variant_get_child_value(layout->get(), 1));
  Reply children(g_variant_get_child_value(root.get(), 2));
  std::optional<gint32> found;
  for (gsize i = 0; !found && i < g_variant_n_children(children.get()); ++i) {
    Reply boxed(g_variant_get_child_value(children.get(), i));
    Reply entry(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* entry_properties = nullptr;
    GVariantIter* ignored = nullptr;
    g_variant_get(entry.get(), "(i@a{sv}av)", &id, &entry_properties, &ignored);
    const gchar* text = nullptr;
    if (g_variant_lookup(entry_properties, "label", "&s", &text) && label == text) found = id;
    g_variant_unref(entry_properties);
    g_variant_iter_free(ignored);
  }
  return found;
}

}  // namespace

Status click_tray_entry(const std::string& bus_address, pid_t program, std::string_view label,
                        std::chrono::milliseconds limit) {
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, Unref> bus(g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return make_error("cannot connect to the session bus: {}", text);
  }
  auto name = name_of(bus.get(), program);
  if (!name) return std::move(name).take_error();
  const auto item = find_object(bus.get(), *name, "/", kItemInterface);
  if (!item) return Error{"the program shows no status item"};
  auto menu_property = call(bus.get(), *name, *item, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", kItemInterface, "Menu"), "(v)");
  if (!menu_property) return std::move(menu_property).take_error();
  Reply boxed(g_variant_get_child_value(menu_property->get(), 0));
  Reply menu_path(g_variant_get_variant(boxed.get()));
  const std::string menu = g_variant_get_string(menu_path.get(), nullptr);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last_failure;
  do {
    auto id = entry_number(bus.get(), *name, menu, label);
    if (!id) return std::move(id).take_error();
    if (!*id) return make_error("the tray menu has no entry {}", label);
    auto clicked = call(bus.get(), *name, menu, kMenuInterface, "Event",
                        g_variant_new("(isvu)", **id, "clicked", g_variant_new_string(""), 0u), nullptr);
    if (clicked) return {};
    last_failure = clicked.error();
  } while (std::chrono::steady_clock::now() < deadline);
  return make_error("the entry {} could not be clicked: {}", label, last_failure);
}

}  // namespace murmex::test_support
