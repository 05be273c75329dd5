// The navigation bar interface both bar styles implement: the classic skinned bar of
// picture buttons (nav_bar.h) and the video-style control strip (video_nav_bar.h). A bar
// reads its skin, draws itself into a 32-bit picture, and turns pointer events in picture
// pixels into button clicks, seeks and volume changes through its events.
//
// A bar is used by one thread (the engine thread, which owns the overlay). Bad skin data
// never crashes a bar: malformed fields the skin format rules out raise EAssertion from
// Load or SetButtons (the panel then shows no bar), other bad values are clamped, and a
// bar too small to draw shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/utf.h"
#include "image/sys_bitmap.h"
#include "ui/bmp_cache.h"

namespace kel {

class TIniStorage;

// Pointer kinds of HandleMouse.
enum : uint8_t { kNavMove = 0, kNavPress = 1, kNavRelease = 2 };
// The largest bar picture side: larger skins and widths give no bar.
inline constexpr int32_t kMaxNavBarSide = 16384;

class TCustomNavBar {
public:
  virtual ~TCustomNavBar() = default;

  // Reads the skin; `folder` is the skin file's folder with its final "\" or "/" (picture
  // names are folder + value).
  virtual void Load(const TIniStorage &skin, const UString &folder) = 0;
  // The configured buttons as indexes into Actions(); indexes outside it are dropped.
  virtual void SetButtons(const std::vector<int32_t> &indexes);
  // A pointer event (kind 0 move, 1 press, 2 release; button 1 left; keyState the
  // modifier bits, 16 the left button held) at picture pixels.
  virtual void HandleMouse(int32_t button, uint8_t keyState, uint8_t kind, int32_t x, int32_t y) = 0;
  // Every frame: the show time in ms.
  virtual void ShowTime(double ms) = 0;
  virtual void ShowVolume(float volume) = 0;
  virtual void SetWidth(int32_t pixels) = 0;
  virtual void SetHeight(int32_t pixels) = 0;
  virtual void SetScale(double factor) = 0;

  // The action names this skin offers (filled by Load).
  const std::vector<UString> &Actions() const { return fActions; }
  const std::vector<int32_t> &Buttons() const { return fButtons; }
  // The bar picture and the separate exit picture ("A8R8G8B8"), or nullptr.
  const TSysBitmap *Picture() const { return fPicture.get(); }
  const TSysBitmap *ExitPicture() const { return fExitPicture.get(); }
  double RecommendedScale = 0;

  // Events. OnChanged/OnExitChanged: (part of) the picture changed. OnButtonClick: the
  // index of a configured button, −1 the play button, −2 the exit button.
  std::function<void(TCustomNavBar &, const TRect &)> OnChanged, OnExitChanged;
  std::function<void(TCustomNavBar &, int32_t)> OnButtonClick;
  std::function<bool(TCustomNavBar &)> OnIsPlaying;
  TNavPictureLoader OnLoadPicture;
  std::function<double(TCustomNavBar &)> OnGetDuration;
  std::function<void(TCustomNavBar &, double)> OnSeek;
  std::function<void(TCustomNavBar &, float)> OnVolume;
  std::function<bool()> OnInExitZone;

  bool ShowBackground = false;
  int32_t Hue = 0;

protected:
  bool IsPlaying() { return OnIsPlaying ? OnIsPlaying(*this) : true; }

  std::vector<UString> fActions;
  std::vector<int32_t> fButtons;
  std::unique_ptr<TSysBitmap> fPicture, fExitPicture;
};

// "video" gives the video-style bar, any other name the classic bar.
std::unique_ptr<TCustomNavBar> CreateNavBar(UStringView style);

// The skin's four-value fields: items split at commas outside double quotes, trimmed, read
// as integers (0 when not one); exactly four or the assertion naming how many there were.
// The rectangle is (left, top, left + width, top + height) with negative sizes as 0.
TRect ReadBounds(UStringView text);
// The items of a comma list split as above.
std::vector<UString> SplitSkinList(UStringView text);

} // namespace kel
