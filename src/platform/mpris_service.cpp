/*
 * Runs an MPRIS remote control for the show on the D-Bus session bus, on a thread of its own. The
 * constructor starts that thread in Run, which connects, registers the root and player interfaces,
 * takes a bus name and serves its private main context until the destructor sets `stopping` and
 * wakes it. Remote calls and property writes become TRemoteRequest values handed to `onRequest` on
 * that bus thread. Publish, called from the player's side, stores each new TRemoteState under the
 * shared lock and announces the changes with PropertiesChanged and Seeked.
 */
#include "platform/mpris_service.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace kel {

namespace {

// MPRIS clients look for these fixed object path and interface names.
constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// The whole show is the one track; its slides are the track's numbers.
constexpr char kTrackId[] = "/org/kelviewer/show";
// A position further than this from where playing would have taken it is a jump (Seeked).
constexpr int64_t kJumpUs = 1000000;

// Run registers interfaces[0] and interfaces[1] in the order written here, so exactly these two
// interfaces must stay in this text.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The session bus as the environment names it, or the user's own bus socket. Never GIO's
// "autolaunch:", which would start a bus of its own for a player that found none.
std::string SessionBusAddress() {
  // The environment variable wins; an empty value counts as unset.
  if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // The runtime directory's bus is used only when it exists and is a socket.
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // The path is escaped so that any characters it holds fit the D-Bus address syntax.
      gchar *escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  // Empty means no bus; Run then logs this and serves nothing.
  return {};
}

// Show texts are not always UTF-8; the bus takes nothing else.
GVariant *Utf8String(const std::string &text) {
  // Valid UTF-8 is passed through unchanged; otherwise GLib's repaired copy, with invalid bytes
  // replaced, is sent.
  if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr))
    return g_variant_new_string(text.c_str());
  gchar *valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  GVariant *v = g_variant_new_string(valid);
  g_free(valid);
  return v;
}

// Builds the Metadata dictionary from a state; xesam:trackNumber is left out while slide is 0 or
// below.
GVariant *Metadata(const TRemoteState &s) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrackId));
  g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.lengthUs));
  g_variant_builder_add(&b, "{sv}", "xesam:title", Utf8String(s.title));
  if (s.slide > 0) g_variant_builder_add(&b, "{sv}", "xesam:trackNumber", g_variant_new_int32(s.slide));
  g_variant_builder_add(&b, "{sv}", "kelviewer:slideCount", g_variant_new_int32(s.slides));
  return g_variant_builder_end(&b);
}

// An empty list still gives a typed, empty "as" array, as the interface's types require.
GVariant *Strings(std::initializer_list<const char *> items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const char *item : items) g_variant_builder_add(&b, "s", item);
  return g_variant_builder_end(&b);
}

// Asks for a well-known name without queueing for it; true when it is ours.
bool RequestName(GDBusConnection *connection, const std::string &name) {
  GError *error = nullptr;
  // Flag 4 makes the bus refuse rather than queue us; the call waits at most 5000 ms.
  GVariant *reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // On failure GDBus sets `error`, which is logged and freed.
  if (!reply) {
    KelLog("MPRIS: cannot ask for ", name, ": ", error->message);
    g_error_free(error);
    return false;
  }
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  // Any other reply code, such as the name already being held by another connection, counts as not
  // ours.
  return code == 1 /* primary owner */ || code == 4 /* already the owner */;
}

} // namespace

// State shared by the caller's thread and the bus thread: `lock` guards the marked fields,
// `stopping` is atomic, and the main context is owned here and released in the destructor.
struct TMprisService::TBus {
  std::string name, identity;
  std::function<void(const TRemoteRequest &)> onRequest;
  GMainContext *context = g_main_context_new();
  std::atomic<bool> stopping{false};

  mutable std::mutex lock;
  TRemoteState state;                          // under lock
  std::chrono::steady_clock::time_point stateTime = std::chrono::steady_clock::now(); // under lock
  std::string busName;                         // under lock
  // Non-null only between Run taking its name and Run leaving its loop; Publish sends signals only
  // while it is set.
  GDBusConnection *connection = nullptr;       // under lock; while the bus thread serves

  ~TBus() { g_main_context_unref(context); }

  // Returns a copy so that a handler works on one consistent snapshot.
  TRemoteState State() const {
    std::lock_guard guard(lock);
    return state;
  }
  // Dropped when no callback was given; otherwise the callback runs on the bus thread, not the
  // caller's.
  void Request(TRemoteRequest::TKind kind, int64_t us = 0, double volume = 0) {
    if (onRequest) onRequest(TRemoteRequest{kind, us, volume});
  }

  // Maps each bus method to a request. On the root interface only Quit acts (as Stop) and Raise
  // does nothing. Every branch except OpenUri falls through to the single empty reply, because
  // each invocation must be answered exactly once.
  static void OnMethod(GDBusConnection *, const gchar *, const gchar *, const gchar *interface, const gchar *method,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer user) {
    auto &bus = *static_cast<TBus *>(user);
    const std::string m = method;
    if (std::strcmp(interface, kRootInterface) == 0) {
      if (m == "Quit") bus.Request(TRemoteRequest::Stop);
    } else if (m == "Next") {
      bus.Request(TRemoteRequest::Next);
    } else if (m == "Previous") {
      bus.Request(TRemoteRequest::Previous);
    } else if (m == "Pause") {
      bus.Request(TRemoteRequest::Pause);
    } else if (m == "PlayPause") {
      bus.Request(TRemoteRequest::PlayPause);
    } else if (m == "Play") {
      bus.Request(TRemoteRequest::Play);
    } else if (m == "Stop") {
      bus.Request(TRemoteRequest::Stop);
    } else if (m == "Seek") {
      // The offset is relative and may be negative; it is passed on as given.
      gint64 offset = 0;
      g_variant_get(parameters, "(x)", &offset);
      bus.Request(TRemoteRequest::Seek, offset);
    } else if (m == "SetPosition") {
      const gchar *track = nullptr;
      gint64 position = 0;
      g_variant_get(parameters, "(&ox)", &track, &position);
      // As MPRIS asks: a position for another track, or outside the show, is ignored.
      const TRemoteState s = bus.State();
      // With lengthUs 60000000, a position of 61000000 or -1 is ignored, yet the call is still
      // answered with success.
      if (std::strcmp(track, kTrackId) == 0 && position >= 0 && position <= s.lengthUs)
        bus.Request(TRemoteRequest::SetPosition, position);
    } else if (m == "OpenUri") {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                            "kelviewer plays the show it was started with");
      // Returning here avoids a second reply after the error.
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Answers property reads. Root properties are constants; player properties come from one state
  // snapshot. Unknown names set an error and return null.
  static GVariant *OnGetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *interface,
                                 const gchar *property, GError **error, gpointer user) {
    auto &bus = *static_cast<TBus *>(user);
    const std::string p = property;
    if (std::strcmp(interface, kRootInterface) == 0) {
      if (p == "CanQuit") return g_variant_new_boolean(TRUE);
      if (p == "CanRaise" || p == "HasTrackList") return g_variant_new_boolean(FALSE);
      if (p == "Identity") return g_variant_new_string(bus.identity.c_str());
      if (p == "DesktopEntry") return g_variant_new_string(bus.name.c_str());
      if (p == "SupportedUriSchemes") return Strings({});
      if (p == "SupportedMimeTypes") return Strings({"application/x-kelshow"});
    } else {
      const TRemoteState s = bus.State();
      if (p == "PlaybackStatus") return g_variant_new_string(s.playing ? "Playing" : "Paused");
      // Only rate 1.0 is offered, as its minimum, maximum and current value.
      if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate") return g_variant_new_double(1.0);
      if (p == "Metadata") return Metadata(s);
      if (p == "Volume") return g_variant_new_double(s.volume);
      if (p == "Position") return g_variant_new_int64(s.positionUs);
      // Any other Can… property (CanGoNext, CanPlay, CanSeek, CanControl and the rest) reads true.
      if (p.rfind("Can", 0) == 0) return g_variant_new_boolean(TRUE);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Only a double Volume becomes a request; a Rate write or any other write is accepted with TRUE
  // and ignored.
  static gboolean OnSetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                                const gchar *property, GVariant *value, GError **, gpointer user) {
    auto &bus = *static_cast<TBus *>(user);
    if (std::strcmp(property, "Volume") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
      const double v = g_variant_get_double(value);
      // v == v is false only for NaN, so NaN is dropped; 1.5 is clamped to 1.0 and -0.2 to 0.0.
      if (v == v) bus.Request(TRemoteRequest::SetVolume, 0, std::clamp(v, 0.0, 1.0)); // not NaN
    }
    return TRUE; // Rate: the show plays at its own speed only
  }
};

// The fields are filled before the thread starts, so Run sees them without taking the lock.
TMprisService::TMprisService(std::string name, std::string identity,
                             std::function<void(const TRemoteRequest &)> onRequest)
    : fBus(std::make_unique<TBus>()) {
  fBus->name = std::move(name);
  fBus->identity = std::move(identity);
  fBus->onRequest = std::move(onRequest);
  fThread = std::thread([this] { Run(); });
}

TMprisService::~TMprisService() {
  // The flag is set first so that the woken loop iteration sees it. Joining before fBus is
  // destroyed keeps the handlers' TBus pointer alive.
  fBus->stopping = true;
  g_main_context_wakeup(fBus->context);
  fThread.join();
}

// Empty until Run has a name, and stays empty without a bus or when both name requests fail.
std::string TMprisService::BusName() const {
  std::lock_guard guard(fBus->lock);
  return fBus->busName;
}

// Stores the state even without a connection, so later property reads reflect it. An unchanged
// state returns before stateTime moves, so elapsed time counts from the last change.
void TMprisService::Publish(const TRemoteState &state) {
  GDBusConnection *connection = nullptr;
  TRemoteState old;
  int64_t elapsedUs = 0;
  {
    std::lock_guard guard(fBus->lock);
    if (state == fBus->state) return;
    old = fBus->state;
    fBus->state = state;
    const auto now = std::chrono::steady_clock::now();
    elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(now - fBus->stateTime).count();
    fBus->stateTime = now;
    // A reference is taken under the lock so the signals can be sent after it is released, even if
    // Run clears the pointer meanwhile.
    if (fBus->connection) connection = G_DBUS_CONNECTION(g_object_ref(fBus->connection));
  }
  if (!connection) return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  if (state.playing != old.playing) {
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(state.playing ? "Playing" : "Paused"));
    any = true;
  }
  if (state.title != old.title || state.slide != old.slide || state.slides != old.slides || state.lengthUs != old.lengthUs) {
    g_variant_builder_add(&changed, "{sv}", "Metadata", Metadata(state));
    any = true;
  }
  if (state.volume != old.volume) {
    g_variant_builder_add(&changed, "{sv}", "Volume", g_variant_new_double(state.volume));
    any = true;
  }
  // The builder must be ended either way; an unused floating result is sunk and freed.
  GVariant *properties = g_variant_builder_end(&changed);
  if (any) {
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(s@a{sv}@as)", kPlayerInterface, properties, Strings({})), nullptr);
  } else {
    g_variant_unref(g_variant_ref_sink(properties));
  }
  // Example: old position 10000000 while playing, 2000000 µs later, gives expected 12000000. A new
  // position of 12400000 is within kJumpUs, so no Seeked; 20000000 sends Seeked. While paused,
  // expected is the old position.
  const int64_t expected = old.positionUs + (old.playing ? elapsedUs : 0);
  if (std::llabs(state.positionUs - expected) > kJumpUs)
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(state.positionUs)), nullptr);
  g_object_unref(connection);
}

void TMprisService::Run() {
  TBus &bus = *fBus;
  // Pushing this context makes registrations and their callbacks run in this thread's loop.
  g_main_context_push_thread_default(bus.context);
  GDBusConnection *connection = nullptr;
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    KelLog("MPRIS: no session bus, no remote control");
  } else {
    GError *error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
      KelLog("MPRIS: no session bus (", error->message, "), no remote control");
      g_error_free(error);
    }
  }
  if (connection) {
    // Losing the bus must not end the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    static const GDBusInterfaceVTable kVTable = {TBus::OnMethod, TBus::OnGetProperty, TBus::OnSetProperty, {}};
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Each TBus handler gets &bus as user data; the objects are unregistered before Run returns,
    // and the TBus outlives the thread.
    guint objects[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      objects[i] = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[i], &kVTable, &bus,
                                                     nullptr, nullptr);
    // For name "kelviewer" this is org.mpris.MediaPlayer2.kelviewer; the fallback for process 1234
    // appends ".instance1234".
    const std::string base = std::string(kRootInterface) + "." + bus.name;
    std::string name = base;
    // Another player holds the name: this one takes its own, as MPRIS names instances.
    if (!RequestName(connection, name)) name = base + ".instance" + std::to_string(::getpid());
    // When the fallback fails too, the objects are still served, at the connection's unique name
    // only.
    if (name != base && !RequestName(connection, name)) name.clear();
    if (name.empty()) KelLog("MPRIS: no bus name, no remote control");
    else KelLog("MPRIS: on the session bus as ", name);
    {
      // The connection is made visible to Publish only once the name is settled.
      std::lock_guard guard(bus.lock);
      bus.connection = connection;
      bus.busName = name;
    }
    while (!bus.stopping.load()) g_main_context_iteration(bus.context, TRUE);
    {
      // Cleared before unregistering and closing, so Publish takes no new reference; one already
      // taken keeps the object alive.
      std::lock_guard guard(bus.lock);
      bus.connection = nullptr;
    }
    for (guint id : objects)
      if (id) g_dbus_connection_unregister_object(connection, id);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr); // the names go with it
    g_object_unref(connection);
  }
  // Matches the push at the top, and runs on every path.
  g_main_context_pop_thread_default(bus.context);
}

} // namespace kel
