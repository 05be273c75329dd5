// The video-style control bar: a strip along the bottom of the screen with a play/pause
// button, the configured buttons (backward, forward), a time track with a draggable
// thumb, the current and total time in digits, a sound (mute) button and a volume slider,
// and optionally a separate exit button for the top-right corner. Its pictures are
// stretched by the nine-patch rule.
//
// One thread (see custom_nav_bar.h). A bar too narrow for its track disables itself and
// shows nothing; a skin without a picture loader or with a folder that does not end in a
// separator fails Load with EAssertion.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ui/custom_nav_bar.h"
#include "ui/nine_patch.h"

namespace kel {

class TVideoNavBar : public TCustomNavBar {
public:
  enum TBtnState : uint8_t { bs_Normal = 0, bs_Hover = 1, bs_Click = 2 };
  // The elements of the state array; configured button k is kFirstButton + k.
  enum : size_t { kPlayElement = 0, kSoundElement = 1, kExitElement = 2, kFirstButton = 3 };
  // The widest the track may need: halving the scale stops after this many steps.
  static constexpr int kMaxHalvings = 40;

  // The scaled sizes and the places of the parts, in bar pixels.
  struct TGeometry {
    int32_t W = 0, H = 0, bw = 0, bh = 0, th = 0, vl = 0, dw = 0, dh = 0, pw = 0, ph = 0;
    int64_t trackLeft = 0, trackRight = 0, digitsRight = 0, soundX = 0, volLeft = 0, volRight = 0;
  };

  TVideoNavBar();
  ~TVideoNavBar() override;

  void Load(const TIniStorage &skin, const UString &folder) override;
  void SetButtons(const std::vector<int32_t> &indexes) override;
  void HandleMouse(int32_t button, uint8_t keyState, uint8_t kind, int32_t x, int32_t y) override;
  void ShowTime(double ms) override;
  void ShowVolume(float volume) override;
  void SetWidth(int32_t pixels) override;
  void SetHeight(int32_t pixels) override;
  void SetScale(double factor) override;

  TGeometry Geometry() const;
  bool Disabled() const { return fDisabled; }
  double Scale() const { return fScale; }
  bool HoursMode() const { return fHours; }
  bool Paused() const { return fPaused; }
  double Time() const { return fTime; }
  float Volume() const { return fVolume; }
  TBtnState State(size_t element) const { return element < fStates.size() ? fStates[element] : bs_Normal; }
  // The pixels of the digit pictures made for the time (none while no time is shown).
  int64_t DigitPixels() const;
  int64_t TimeThumbCentre() const;
  int64_t VolumeThumbCentre() const;
  // The digits shown for a time: "mm:ss / mm:ss", with hours "hh:mm:ss / hh:mm:ss".
  static std::string TimeText(double time, double duration, bool hours);
  // The time reduced by whole durations (a time past the end of a repeating show).
  static double Reduced(double time, double duration);

private:
  enum : uint32_t {
    kDrawPlay = 1, kDrawButtons = 2, kDrawTrack = 4, kDrawDigits = 8, kDrawSound = 16, kDrawVolume = 32,
    kDrawExit = 64, kDrawAll = 127
  };
  void CheckScale(bool halve);
  void Draw(uint32_t parts);
  void Erase(int64_t a, int64_t b);
  void DrawCell(const TNinePatch &cell, int64_t x, int64_t y, int32_t w, int32_t h, TSysBitmap &dest);
  void DrawDigits(const TGeometry &g);
  // The digit pictures for a height; none when together they would exceed `budget` pixels.
  bool MakeDigits(int32_t height, int64_t budget);
  void Mark(size_t element, uint32_t &parts);
  void ResetStates(uint32_t &parts, bool onlyClicked);
  void FollowTime(int64_t x, const TGeometry &g);
  bool FollowVolume(int64_t x, const TGeometry &g);
  void SetState(size_t element, TBtnState state, uint32_t &parts);
  void Click(int32_t index);

  // Skin values (unscaled).
  int32_t fH0 = 0, fTrack0 = 0, fBw0 = 0, fBh0 = 0, fDw0 = 0, fDh0 = 0, fVl0 = 0, fPw0 = 0, fPh0 = 0;
  int32_t fLeftSpace = 0, fButtonsTrackSpace = 0, fTrackDigitsSpace = 0, fDigitsSoundBtnSpace = 0,
          fSoundBtnTrackSpace = 0, fRightSpace = 0;
  bool fLoaded = false;
  int32_t fWidth = 0;
  double fScale = 1;
  double fTime = -1, fDuration = 0;
  float fVolume = -1, fSavedVolume = 0;
  int64_t fTimeGrab = 0, fVolumeGrab = 0;
  bool fDragTime = false, fDragVolume = false, fPaused = false, fPausedBefore = false, fHours = false;
  int64_t fLastThumb = INT64_MIN, fLastVolumeThumb = INT64_MIN;
  int64_t fLastSecond = INT64_MIN;
  bool fDisabled = true;
  std::vector<TBtnState> fStates;
  TNinePatch fBack, fLine, fThumb;
  std::array<std::array<TNinePatch, 7>, 3> fStrips;
  std::unique_ptr<TSysBitmap> fBackground, fTrackLine;
  std::array<std::unique_ptr<TSysBitmap>, 12> fDigits;
  int32_t fDigitHeight = -1;
  int64_t fDigitBudget = 0;
};

} // namespace kel
