// The player as a media player of the desktop (MPRIS 2 on the session bus, through GIO's
// GDBus): media keys, `playerctl` and phone remotes send its requests, and read the state
// the player publishes.
//
// The bus has a thread of its own. Requests come out on that thread through `OnRequest`,
// which only hands them on (the player posts them to its window's queue, where they become
// the same actions as keys). Publish may be called from any thread. Without a session bus
// the service stays off: it logs that once and nothing else changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kel {

// What a remote asks for. Times are in microseconds of show time, as MPRIS counts them.
struct TRemoteRequest {
  enum TKind { Next, Previous, PlayPause, Play, Pause, Stop, Seek, SetPosition, SetVolume };
  TKind kind = Next;
  int64_t microseconds = 0; // Seek: the offset; SetPosition: the position
  double volume = 0;        // SetVolume: 0 to 1
};

// What remotes see.
struct TRemoteState {
  bool playing = false;
  int64_t positionUs = 0;
  int64_t lengthUs = 0;
  double volume = 1;
  std::string title;             // the show's title, or its file name
  int32_t slide = 0, slides = 0; // the slide on screen (from 1) and their number
  bool operator==(const TRemoteState &) const = default;
};

class TMprisService {
public:
  // The name after "org.mpris.MediaPlayer2." and the identity shown to users.
  TMprisService(std::string name, std::string identity, std::function<void(const TRemoteRequest &)> onRequest);
  // Leaves the bus and joins its thread.
  ~TMprisService();
  TMprisService(const TMprisService &) = delete;
  TMprisService &operator=(const TMprisService &) = delete;

  // Any thread: the new state; remotes are told what changed (the position only through
  // Seeked, when it jumps).
  void Publish(const TRemoteState &state);
  // The bus name taken ("" before, or without a bus).
  std::string BusName() const;

  struct TBus; // the GDBus side, in the source file

private:
  void Run();

  std::unique_ptr<TBus> fBus;
  std::thread fThread;
};

} // namespace kel
