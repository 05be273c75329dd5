// What travels between the show engine and the user-interface thread: the engine's events
// to the window (first frame, position, actions, captured images, window mode) and the
// requests the viewer puts into the engine's inbox.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/kel_thread.h"
#include "core/utf.h"
#include "image/bitmap.h"
#include "model/kel_action.h"

namespace kel {

class TApplication;
class TFileAccessor;
class TIniFile;
class TDrawContainer;

// Inbox event ids of the engine.
enum : int32_t {
  kEvPointer = 11,
  kEvCapture = 13, // data: TCaptureRequest (or none: tag 0)
  kEvCloseDialog = 15,
  kEvHelp = 16,
  kEvSlideList = 101,
  kEvOpen = 102,
  kEvPause = 103,
  kEvVolume = 104, // the volume and mute keys
};

// Kinds of the engine's events to the user-interface thread.
enum : int32_t {
  kKindFirstFrame = 1,
  kKindPosition = 2,
  kKindAction = 12,
  kKindImage = 14, // values: the request's tag; payload: TImageValue
  kKindWindowMode = 17,
};

class TKelEventData : public TEventData {
public:
  TKelEventData(int32_t kind, std::vector<int32_t> values, std::unique_ptr<TEventData> payload = nullptr)
      : Kind(kind), Values(std::move(values)), Payload(std::move(payload)) {}
  int32_t Kind;
  std::vector<int32_t> Values;
  std::unique_ptr<TEventData> Payload; // owned by the event
  int32_t Value(size_t i) const { return i < Values.size() ? Values[i] : 0; }
};

class TStrValue : public TEventData {
public:
  explicit TStrValue(UString text) : Text(std::move(text)) {}
  UString Text;
};

class TImageValue : public TEventData {
public:
  explicit TImageValue(std::unique_ptr<TBitmap> image) : Image(std::move(image)) {}
  std::unique_ptr<TBitmap> Image;
};

class TOpenParams : public TEventData {
public:
  bool PauseAfter = false;
  int32_t RequestNumber = 0;
  std::unique_ptr<TFileAccessor> Accessor;
  std::unique_ptr<TIniFile> ProjectText; // none for a seek
  int32_t Position = 0;
  ~TOpenParams() override;
};

// A frame capture: the tag comes back with the picture, so that the asker knows which of
// its requests a picture answers (a capture that gives no picture sends nothing).
class TCaptureRequest : public TEventData {
public:
  explicit TCaptureRequest(int32_t tag) : Tag(tag) {}
  int32_t Tag;
};

class TModeData : public TEventData {
public:
  explicit TModeData(bool paused) : Paused(paused) {}
  bool Paused;
};

// A step of the show's volume (-1..1), or the mute key: a volume above 0 is kept and set to
// 0; at 0 the kept volume comes back (0 when nothing was muted).
class TVolumeData : public TEventData {
public:
  static TVolumeData Step(float step) { return TVolumeData(step, false); }
  static TVolumeData Mute() { return TVolumeData(0, true); }
  // An absolute level from 0 to 1 (a remote control's volume).
  static TVolumeData To(float level) {
    TVolumeData d(0, false);
    d.SetTo = level;
    return d;
  }
  float StepBy;
  bool ToggleMute;
  float SetTo = -1; // below 0: no absolute level

private:
  TVolumeData(float step, bool mute) : StepBy(step), ToggleMute(mute) {}
};

// Pointer kinds.
enum : uint8_t { kPointerMove = 0, kPointerPress = 1, kPointerRelease = 2, kPointerDoubleClick = 3 };

class TMouseData : public TEventData {
public:
  uint8_t Shift = 0;
  int32_t X = 0, Y = 0;
  int32_t Button = 0; // 0 none, 1 left, 4 right, 5 middle
  uint8_t Kind = kPointerMove;
  TKelActionInfo Action;
};

// The loader's held containers (at most three, in position order).
class TSlideData : public TEventData {
public:
  std::vector<TDrawContainer *> Containers;
};

// A worker thread that reports to the user-interface thread through the application's
// event queue. Hooks run on the user-interface thread.
class TCustomKelEngine : public TKelThread {
public:
  // Fails "Assertion failure" without an application.
  explicit TCustomKelEngine(TApplication *application);
  ~TCustomKelEngine() override;

  // User-interface thread: numbers an open or a seek; reports of older requests are dropped.
  int32_t NextRequestNumber() { return ++fRequestCounter; }
  int32_t RequestCounter() const { return fRequestCounter.load(); }

  std::function<void()> OnFirstFrame;
  std::function<void(int32_t position, bool finished, int32_t total)> OnPosition;
  std::function<void(TKelEventData &)> OnEvent;

protected:
  // Any thread: to the user-interface thread.
  void PostToApplication(std::unique_ptr<TKelEventData> event);
  TApplication *Application() const { return fApplication; }

private:
  void HandleApplicationEvent(TEventData &data);
  TApplication *fApplication;
  int32_t fEventId = 0;
  std::atomic<int32_t> fRequestCounter{0};
};

} // namespace kel
