// The clips of a show and the frame pools behind video objects.
//
// TVideoClip2 is one clip block of the show's clip list ("VideoBoss" in section "Main":
// file, duration, start times, speed); several video objects may play the same clip.
// TExtractorWrapper is the shared frame pool of one file for one slide pass: video objects
// with the same key (pass and clip, or the object's own GUID) share it. The slide host
// keeps the list of live wrappers.
//
// Threads: wrappers are acquired and opened on the thread that builds slides (the loader);
// the pool is filled and frames are taken on the drawing thread; the last reference may go
// on either. The host's list and each wrapper's clips are locked; the rest of a wrapper is
// used by one thread at a time (the slide handover orders them).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "model/kel_object.h"
#include "video/kel_video_extractor.h"

namespace kel {

class T3DDrawer;
class TExtractorWrapper;

// The host's list of live wrappers, found by key.
class TVideoWrapperList {
public:
  // The live wrapper with this key (a new reference), or nullptr.
  std::shared_ptr<TExtractorWrapper> Find(UStringView key);
  void Add(const std::shared_ptr<TExtractorWrapper> &wrapper);
  void Remove(const TExtractorWrapper *wrapper);
  size_t Count();

private:
  std::mutex fLock;
  std::vector<std::pair<const TExtractorWrapper *, std::weak_ptr<TExtractorWrapper>>> fWrappers;
};

class TVideoClip2 {
public:
  // Reads the block; `main` is section "Main" (for the clip's sync time).
  TVideoClip2(TExtractorWrapper &owner, const TCommonIniSection *block, const TCommonIniSection *main);

  // Reads the clip block again.
  void Read();
  // Setters for an editing program: each writes the clip back into its block.
  void SetFileName(UStringView name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  void SetMute(bool value);
  // Writes FileName, Duration, StartVideoTime, StartKELTime, FPSMultiplier, LoadFromDisk,
  // ClipCaption, Mute and ClipGUID into the block of the in-memory project text.
  void WriteBack();

  TExtractorWrapper &Owner;
  const TCommonIniSection *Block;
  const TCommonIniSection *Main;
  UString ClipGUID, FileName, ClipCaption, MasterID;
  double Duration = 0, StartKELTime = 0, StartVideoTime = 0, FPSMultiplier = 1;
  bool Mute = false, LoadFromDisk = false;
  int32_t StartSlideIdx = 0;
  double SyncTime = 0; // the show time of the clip's first slide ("opt_synchpos" + StartSlideIdx)
};

// What a wrapper's file is.
enum class TVideoOpenState : uint8_t { Playable = 0, NotPlayable = 1, NotFound = 2 };

class TExtractorWrapper {
public:
  // The host's wrapper for the key (another reference), or a new one registered with it.
  // Nullptr without a host.
  static std::shared_ptr<TExtractorWrapper> Acquire(TKelSlideHost *host, UStringView key);
  // Stops the pool and leaves the host's list; its clips go with it.
  ~TExtractorWrapper();
  TExtractorWrapper(const TExtractorWrapper &) = delete;
  TExtractorWrapper &operator=(const TExtractorWrapper &) = delete;

  // Builder thread. Opens the file when the name differs from the present one: with
  // LoadFromDisk a regular file on disk found by the accessor's real-file rule, else an
  // entry of the show. Returns true when the name changed.
  bool SetFileName(UStringView name, TFileAccessor *accessor);
  // The clip of a GUID: the wrapper's own (read again) or a new one for the block.
  TVideoClip2 *ClipFor(const TCommonIniSection *block, const TCommonIniSection *main);

  // Clip length in ms (0 without a playable file).
  double Length() const { return Params ? Params->LengthMs() : 0; }
  void FrameSpan(int32_t index, double &startMs, double &endMs) const;
  int32_t FrameIndex(double clipMs) const { return fPool ? fPool->FrameIndex(clipMs) : -1; }

  // Drawing thread. Two pictures from the drawer for the pool (grey-only for masks, RGBA for
  // RGB clips); false when the drawer cannot make them (the file then counts as not
  // playable: a size beyond the device's texture limit).
  bool FillPool(T3DDrawer &drawer, bool greyOnly);
  // Asks for the frame of a clip time, optionally waiting (bounded) for it.
  bool RequestFrame(bool wait, double clipMs, int timeoutMs = -1);
  // The held picture: taken from the pool when none is held (a picture without a frame is
  // given back and the frame waited for once); the hold count goes up. False when no
  // picture can be had.
  bool TakeFrame(double rate, double clipMs, TVideoPoolEntry &held);
  // The hold count goes down; at 0 the picture goes back to the pool. A release without a
  // hold is ignored.
  void ReleaseFrame();

  const UString Key;
  UString ClipGuid;
  UString FileName;
  bool LoadFromDisk = false;
  std::unique_ptr<TVideoParams> Params; // none when the file failed
  TVideoOpenState OpenState = TVideoOpenState::NotFound;
  bool PoolFilled = false;
  bool FirstRequestMade = false;
  // The clip data lock: clips are read again by the builder while the drawer reads them.
  std::mutex ClipLock;
  // How long a frame wait may take while playing (ms); stills use the pool's default.
  static constexpr int kPlayingWaitMs = 500;

  TKelVideoExtractor *Pool() const { return fPool.get(); }
  int HoldCount() const { return fHoldCount; }

private:
  explicit TExtractorWrapper(UString key, std::shared_ptr<TVideoWrapperList> list);
  void StopPool();

  std::shared_ptr<TVideoWrapperList> fList;
  std::unique_ptr<TKelVideoExtractor> fPool;
  TVideoPoolEntry fHeld;
  int fHoldCount = 0;
  std::vector<std::unique_ptr<TVideoClip2>> fClips;
  bool fTried = false; // a file name was set (and opened) once
};

// Opens a video of the show by name like the player: with `loadFromDisk` (or a name
// starting "LoadFromDisk:") a regular file on disk found by the accessor's real-file rule,
// else an entry of the show. The source, or nullptr with the reason in `state`.
std::unique_ptr<TFrameSource> OpenVideoFile(TFileAccessor *accessor, UStringView name, bool loadFromDisk,
                                            TVideoOpenState &state);

// A clip of a show as a tool reports it: an entry of the clip list, or a file played by
// video objects of their own; the positions of the slides that show it; what it is.
struct TShowClip {
  UString File, Guid; // Guid: the clip list's, empty for objects' own files
  bool LoadFromDisk = false;
  std::vector<int32_t> Positions;
  TVideoOpenState State = TVideoOpenState::NotFound;
  TVideoParams Params;
};
class TKelSource;
// Every clip of the show (the clip list first, then objects' own files in slide order, each
// file once), opened through the show's accessor to describe it.
std::vector<TShowClip> ListShowClips(const TKelSource &model);

// The clip block of a GUID in the clip list (exact comparison); nullptr when none.
const TCommonIniSection *FindClipBlock(const TCommonIniSection *clipList, UStringView guid);

} // namespace kel
