// The media-remote service on a private session bus of its own (dbus-daemon), read and driven
// through GDBus as a remote would; and without any bus.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpris_service.h"

namespace kel {
namespace {

// The object path and player interface that every call to the service uses.
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";

// The requests the service handed on, as its bus thread gave them.
struct TRequests {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<TRemoteRequest> list;
  void Add(const TRemoteRequest &r) {
    std::lock_guard guard(lock);
    list.push_back(r);
    // Wakes WaitFor after every request so that it checks the count again.
    arrived.notify_all();
  }
  // Returns false if fewer than count requests arrived within 5 s; the predicate also covers
  // requests that arrived before the wait started.
  bool WaitFor(size_t count) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::seconds(5), [&] { return list.size() >= count; });
  }
};

class MprisOnABus : public ::testing::Test {
protected:
  void SetUp() override {
    // A session bus of the test's own: its address is the first line it prints.
    fDaemon = ::popen("exec dbus-daemon --session --nofork --print-address=1 --print-pid=1 2>/dev/null", "r");
    ASSERT_NE(fDaemon, nullptr);
    char line[512] = {}, pid[32] = {};
    // A missing line means the daemon did not start, so the test is skipped.
    if (!std::fgets(line, sizeof line, fDaemon) || !std::fgets(pid, sizeof pid, fDaemon))
      GTEST_SKIP() << "dbus-daemon is missing (scripts/setup.sh --tests)";
    fDaemonPid = std::atoi(pid);
    std::string address = line;
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    const char *old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Remembers any earlier address so that TearDown can restore it, or unset the variable if
    // there was none.
    if (old) fOldAddress = old, fHadAddress = true;
    // The service under test finds the private bus through this variable.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    GError *error = nullptr;
    // The client connects straight to the private bus and registers on it as a bus client, so it
    // can call the service's bus name.
    fClient = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(fClient, nullptr) << (error ? error->message : "");
  }
  void TearDown() override {
    if (fClient) {
      g_dbus_connection_close_sync(fClient, nullptr, nullptr);
      g_object_unref(fClient);
    }
    // The daemon is sent SIGTERM before pclose, because pclose waits for it to exit.
    if (fDaemonPid > 0) ::kill(fDaemonPid, SIGTERM);
    if (fDaemon) ::pclose(fDaemon);
    if (fHadAddress) setenv("DBUS_SESSION_BUS_ADDRESS", fOldAddress.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Polls up to 500 × 10 ms = 5 s for the service to own a name; returns an empty name if it never
  // does.
  static std::string WaitForName(const TMprisService &service) {
    for (int i = 0; i < 500 && service.BusName().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return service.BusName();
  }
  // A synchronous call with a 5000 ms timeout; a null reply counts as a test failure but is still
  // returned, and the caller unrefs any reply that is not null.
  GVariant *Call(const std::string &name, const char *interface, const char *method, GVariant *args) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(fClient, name.c_str(), kPath, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return reply;
  }
  // The property's value (the reply's variant unpacked); to be unreffed.
  GVariant *Get(const std::string &name, const char *property) {
    // Properties.Get takes the interface name and the property name.
    GVariant *reply = Call(name, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kPlayer, property));
    if (!reply) return nullptr;
    GVariant *value = nullptr;
    // The reply is a tuple holding one variant; "(v)" takes a reference of its own to the value,
    // so the value outlives the reply's unref.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  FILE *fDaemon = nullptr;
  pid_t fDaemonPid = 0;
  GDBusConnection *fClient = nullptr;
  std::string fOldAddress;
  bool fHadAddress = false;
};

TEST_F(MprisOnABus, MethodsBecomeRequestsAndPropertiesShowTheState) {
  TRequests requests;
  // The callback runs on the service's bus thread, which is why TRequests takes its lock.
  TMprisService service("kelviewer", "KelViewer", [&](const TRemoteRequest &r) { requests.Add(r); });
  const std::string name = WaitForName(service);
  // The bus name is built from the first constructor argument.
  ASSERT_EQ(name, "org.mpris.MediaPlayer2.kelviewer");
  TRemoteState state;
  state.playing = false;
  state.positionUs = 4500000;
  state.lengthUs = 9000000;
  state.volume = 0.5;
  // The byte \xff is not valid UTF-8; the check at 362 expects a valid title that still starts
  // with "Bad ".
  state.title = "Bad \xff title";
  state.slide = 2;
  state.slides = 3;
  // Published before any Get, so the properties read below show this state.
  service.Publish(state);

  // Each row holds a method, its arguments, the request kind expected and the microseconds
  // expected; the floating args are consumed by the call.
  struct {
    const char *method;
    GVariant *args;
    TRemoteRequest::TKind kind;
    int64_t us;
  } calls[] = {
      {"Next", nullptr, TRemoteRequest::Next, 0},
      {"Previous", nullptr, TRemoteRequest::Previous, 0},
      {"PlayPause", nullptr, TRemoteRequest::PlayPause, 0},
      {"Play", nullptr, TRemoteRequest::Play, 0},
      {"Pause", nullptr, TRemoteRequest::Pause, 0},
      {"Stop", nullptr, TRemoteRequest::Stop, 0},
      {"Seek", g_variant_new("(x)", gint64{-2000000}), TRemoteRequest::Seek, -2000000},
      {"SetPosition", g_variant_new("(ox)", "/org/kelviewer/show", gint64{7000000}), TRemoteRequest::SetPosition, 7000000},
  };
  // The calls go out in table order, and the checks below compare by index, so the service must
  // hand the requests on in that same order.
  for (auto &c : calls) {
    if (GVariant *reply = Call(name, kPlayer, c.method, c.args)) g_variant_unref(reply);
  }
  // Ignored: another track, and a position past the show.
  for (GVariant *args : {g_variant_new("(ox)", "/other/track", gint64{1000}),
                         g_variant_new("(ox)", "/org/kelviewer/show", gint64{9000001})}) {
    // Both must be dropped: one names another track, and 9000001 is one microsecond past lengthUs
    // 9000000; since the count is checked as exactly size + 1, a dropped call that got through
    // would fail it.
    if (GVariant *reply = Call(name, kPlayer, "SetPosition", args)) g_variant_unref(reply);
  }
  // Volume is written through the properties.
  if (GVariant *reply = Call(name, "org.freedesktop.DBus.Properties", "Set",
                             g_variant_new("(ssv)", kPlayer, "Volume", g_variant_new_double(1.5))))
    g_variant_unref(reply);
  // Eight method requests plus one volume request.
  ASSERT_TRUE(requests.WaitFor(std::size(calls) + 1));
  {
    // Held while reading, because the bus thread may still append to the list.
    std::lock_guard guard(requests.lock);
    ASSERT_EQ(requests.list.size(), std::size(calls) + 1);
    for (size_t i = 0; i < std::size(calls); ++i) {
      EXPECT_EQ(requests.list[i].kind, calls[i].kind) << calls[i].method;
      EXPECT_EQ(requests.list[i].microseconds, calls[i].us) << calls[i].method;
    }
    EXPECT_EQ(requests.list.back().kind, TRemoteRequest::SetVolume);
    EXPECT_DOUBLE_EQ(requests.list.back().volume, 1.0); // held to full
  }

  GVariant *status = Get(name, "PlaybackStatus");
  ASSERT_NE(status, nullptr);
  // playing = false is shown as "Paused", not "Stopped".
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Paused");
  g_variant_unref(status);
  GVariant *position = Get(name, "Position");
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(g_variant_get_int64(position), 4500000);
  g_variant_unref(position);
  GVariant *volume = Get(name, "Volume");
  ASSERT_NE(volume, nullptr);
  // The property still shows the published 0.5, not the 1.5 that was asked for: a volume request
  // does not change the published state.
  EXPECT_DOUBLE_EQ(g_variant_get_double(volume), 0.5);
  g_variant_unref(volume);
  GVariant *metadata = Get(name, "Metadata");
  ASSERT_NE(metadata, nullptr);
  gint64 length = 0;
  gint32 slide = 0, slides = 0;
  const gchar *title = nullptr;
  EXPECT_TRUE(g_variant_lookup(metadata, "mpris:length", "x", &length));
  EXPECT_TRUE(g_variant_lookup(metadata, "xesam:trackNumber", "i", &slide));
  EXPECT_TRUE(g_variant_lookup(metadata, "kelviewer:slideCount", "i", &slides));
  // "&s" borrows the string from metadata, so title is only read before the unref at 363.
  EXPECT_TRUE(g_variant_lookup(metadata, "xesam:title", "&s", &title));
  EXPECT_EQ(length, 9000000);
  EXPECT_EQ(slide, 2);
  EXPECT_EQ(slides, 3);
  EXPECT_TRUE(title && g_utf8_validate(title, -1, nullptr) && std::string(title).rfind("Bad ", 0) == 0);
  g_variant_unref(metadata);

  // Publishing again changes the status that the next Get sees.
  state.playing = true;
  service.Publish(state);
  status = Get(name, "PlaybackStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Playing");
  g_variant_unref(status);
}

TEST_F(MprisOnABus, ATakenNameGivesAnInstanceName) {
  GError *error = nullptr;
  // The test client takes the well-known name first, with flag 4 (do not queue), so the service
  // cannot own it.
  GVariant *reply = g_dbus_connection_call_sync(
      fClient, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.mpris.MediaPlayer2.kelviewer", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  ASSERT_NE(reply, nullptr) << (error ? error->message : "");
  g_variant_unref(reply);
  TMprisService service("kelviewer", "KelViewer", nullptr);
  // The service falls back to the name plus ".instance" and its process id, which here is the
  // test's own process id.
  EXPECT_EQ(WaitForName(service), "org.mpris.MediaPlayer2.kelviewer.instance" + std::to_string(::getpid()));
}

TEST(MprisService, WithoutASessionBusStaysOff) {
  const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  // Both values are copied so they can be restored at the end.
  const std::string oldAddress = address ? address : "", oldRuntime = runtime ? runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // With no bus address and a runtime folder that does not exist, the service has no session bus
  // to connect to.
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  bool called = false;
  {
    TMprisService service("kelviewer", "KelViewer", [&](const TRemoteRequest &) { called = true; });
    // Publishing while there is no bus must still return normally.
    service.Publish(TRemoteState{true, 1, 2, 0.5, "t", 1, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms the name is still empty, so the service never got onto a bus.
    EXPECT_EQ(service.BusName(), "");
  } // and it ends without waiting
  EXPECT_FALSE(called);
  if (address) setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress.c_str(), 1);
  // Each variable is restored only if it was set before; the address stays unset otherwise, as it
  // was unset at 389.
  if (runtime) setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace kel
