// Slide objects: a slide is a tree of objects, each animated by its own key frames, with
// a lifetime inside the slide, a place in 3D space relative to its parent, a fit rule, a
// pivot, hide rules for its faces, shadow settings and an optional click action.
//
// Objects are built on the slide loader thread and, once handed over, used only by the
// drawing thread: nothing here is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/bitmap_store.h"
#include "model/frame3d.h"
#include "model/kel_action.h"
#include "model/key_points.h"
#include "model/slide_area.h"
#include "model/timing.h"
#include "render/device_drawer.h"

namespace kel {
class T3DDrawer;
}
#include "text/ini_file.h"

namespace kel {

class TFileAccessor;
class TKelObject;
class TKelSlide;
class TNamedPictures;
class TVideoWrapperList;
std::shared_ptr<TVideoWrapperList> NewVideoWrapperList();

// The services a show's slides ask for.
class TKelSlideHost {
public:
  TFileAccessor *Accessor = nullptr;
  std::function<TCamera()> Camera;                        // from the slide producer
  std::function<TIntRect()> ScreenRect;                   // the slide area on the output
  std::function<const TCommonIniSection *(UStringView)> SectionByName;
  std::function<bool()> Aborted;                          // long computations poll it
  std::function<bool(TKelObject &)> Predicate;            // asked before hitting a degenerate object
  UString PathToButtons;
  float ResolutionFactor = 1.3333f;
  int32_t SlideCount = 0;
  TIntSize DesignSize;
  // The pictures asked for by name that are no files (texts, shadows, button faces), and
  // the producers behind them; hung on the accessor's source.
  std::shared_ptr<TNamedPictures> Named;
  // Set once something answers the "SlideEffectBuffer" names.
  bool EffectBuffers = false;
  // The shared frame pools of the video objects (video_clip.h).
  std::shared_ptr<TVideoWrapperList> Videos = NewVideoWrapperList();
  // Turns an object's `Action` text into an action; without a parser the text is kept
  // unparsed (kind 0) and counts as an action when it is not empty.
  std::function<TKelActionInfo(UStringView)> ParseAction;

  TCamera GetCamera() const { return Camera ? Camera() : TCamera{}; }
  // A picture of the show by name, through the shared picture cache (named pictures
  // included); nullptr without an accessor.
  TRef<TImage> Picture(UStringView name) const;
  // Creates the named pictures over the accessor (a no-op without one).
  void InstallNamedPictures();
  TKelActionInfo Parse(UStringView action) const;
  bool IsAborted() const { return Aborted && Aborted(); }
};

// What the engine reports to a slide's pointer handling.
enum class TPointerKind : uint8_t { Move = 0, Press = 1, Release = 2 };
// The shift-state flag of a button held during a move.
inline constexpr int32_t kShiftButtonHeld = 16;

enum class TFitMode : uint8_t { None = 0, PlaceInto = 1, Cover = 2 };
enum class TPosMode : uint8_t { Absolute = 0, Percent = 1 };

// Creates the object a block's type word names, under a parent; nullptr skips the block.
using TKelObjectFactory =
    std::function<std::unique_ptr<TKelObject>(UStringView typeWord, TKelObject *parent, UStringView guid)>;
// Installs a factory and returns the one it replaces (to hand other words on to).
TKelObjectFactory SetObjectFactory(TKelObjectFactory factory);
std::unique_ptr<TKelObject> CreateObject(UStringView typeWord, TKelObject *parent, UStringView guid);

// A drawable with its own key frames.
class TKelParams : public TDrawItem, public IOriginTimes {
public:
  TKelParams() : KeyPoints(this) {}
  TKeyPointList KeyPoints;
};

class TKelObject : public TKelParams {
public:
  explicit TKelObject(TKelObject *parent);
  ~TKelObject() override;

  // ---- the tree ----
  TKelObject *Parent = nullptr;
  std::vector<std::unique_ptr<TKelObject>> Children;
  UString Name, Guid;

  // ---- keys ----
  bool TranspForClick = false;
  UString Action;
  bool ShadowEnable = false;
  float ShadowDistance = 1.5f;
  double ShadowAngle = 45, ShadowSize = 16, ShadowOpacity = 59;
  TBgr ShadowColor;
  int32_t ShadowSpreadIndex = 0;
  bool Shadow3D = false;
  bool HideFront = false, HideBack = false, ChildInvis = false;
  double DeltaTime1 = 0, DeltaTime2 = 0;
  TFitMode FitMode = TFitMode::PlaceInto;
  TPosMode PosMode = TPosMode::Percent, CenterMode = TPosMode::Percent;
  float TimeScale = 0;

  // ---- state ----
  TIntSize Size;
  double ScaleXf = 1, ScaleYf = 1;
  TMatrix3 Matrix = kIdentity3;
  T3DFrame Frame;
  float PivotX = 0, PivotY = 0;
  bool Visible = false, SubtreeHidden = false, Pressed = false;
  double MaxWidth = 0, MaxHeight = 0, MinDepth = 1000000;
  float NeedWidth = 0, NeedHeight = 0;

  // ---- operations ----
  virtual bool IsChanged() const;
  double Number() const override { return KeyPoints.Current().Blur; } // the slide's blur
  void Draw(TDeviceDrawer &drawer) override;
  virtual float GetOpacity() const;
  virtual void Update(bool recursive);
  double OriginTime(TTimeOrigin origin) const override;
  virtual TIntSize GetParentSize() const;
  virtual const T3DFrame &GetParentFrame() const;
  // The object's local point under a screen point; false when it is not hit.
  virtual bool HitTest(float x, float y, float &u, float &v);
  virtual void DrawSelf(TDeviceDrawer &) {}
  // The key-frame value keys into the current values.
  void ReadKeyValues(const TCommonIniSection &section);
  void LoadChildren(const TCommonIniSection &section);
  // Each kind reads its own keys, then calls this for the common ones.
  virtual void ReadKeys(const TCommonIniSection &section);
  // Evaluates the key frames and the lifetime at t; returns Visible.
  virtual bool SetTime(double t, bool recursive);
  virtual void InitDefaults() {}
  void SetPressed(bool pressed) { Pressed = pressed; }
  virtual TKelSlideHost *GetHost() const;
  virtual TKelSlide *GetSlide() const;
  bool QueryHost();
  bool IsAnimating() const;
  // A key frame of this object or below was edited since the resolution rule last ran.
  bool KeyFramesEdited() const;
  virtual void PrepareResources(TDeviceDrawer &drawer);
  virtual void UpdateMedia(TDeviceDrawer &drawer, double t);
  // After the frame was presented (also when drawing it raised): passed on to children.
  // Videos give back the frame they held.
  virtual void AfterDrawn(TDeviceDrawer &drawer);
  virtual void ReleaseResources();
  // The topmost object under a screen point (children from last to first, then this one).
  using TFilter = std::function<bool(TKelObject &)>;
  TKelObject *FindAt(float x, float y, const TFilter &filter, float &u, float &v);
  TKelObject *ObjectAt(float x, float y, bool deep, float &u, float &v);
  virtual void SetTimeAndUpdate(double t);
  // Snapshots the drawn state and clears the changed flags.
  virtual void Commit(bool recursive);

  // The world-space corners (top-left, top-right, bottom-right, bottom-left), moved out by
  // `outward` along the object's unit axes.
  std::array<TVec3, 4> Corners(float outward = 0) const;
  // Drawn at all: visible, not hidden by its face rules, not in a hidden subtree.
  bool ShowsItself() const;
  bool HiddenByRules() const;

  // Marks the object changed (a drawn value moved).
  void MarkChanged() { Dirty = true; }

  // Texts and buttons change their look under the pointer (0 normal, 1 hover, 2 pressed).
  virtual bool HasLook() const { return false; }
  virtual void SetLookState(uint8_t) {}

protected:
  virtual bool DefaultShadowEnable() const { return false; }
  virtual bool DefaultTranspForClick() const { return false; }
  void LoadKeyPoint(const TCommonIniSection &section);

private:
  struct TSnapshot {
    float opacity = -1, blur = 0;
    bool noColorisation = true;
    TBgr color;
    float amount = 0;
    T3DFrame frame;
    float pivotX = 0, pivotY = 0;
  } fDrawn;
};

// One layer of a slide's background.
struct TBackgroundLayer {
  uint8_t Style = 0; // 0 solid, 1 gradient of kind 6, 2 gradient of kind 5, 3 picture
  UString Picture;
  float PictureSize = 100; // per cent
  TBgr ColorA, ColorB;
};

// The root of a slide.
class TKelSlide : public TKelObject {
public:
  TKelSlide(TKelSlideHost *host, int32_t pass);

  TKelSlideHost *Host;
  int32_t Pass;
  TSlideInfo Timing;          // the slide's own times (its first pass)
  double LocalTime = 0;       // t − Start at the last SetTime
  double MasterOpacity = 100; // a dialog's fade level
  float CenterX = 0, CenterY = 0;
  float DepthFactor = 0.5f;
  // The transition into this slide (made by the slide producer with the slide).
  std::unique_ptr<TFilterParams> Transition;
  // Two background layers; the second shows with weight SecondWeight (set by the slide
  // effect buffer).
  std::array<TBackgroundLayer, 2> Background;
  float SecondWeight = 0;
  // Set by a custom transition while it renders the slide: the background is not drawn.
  bool TransparentBackground = false;

  // The background as the slide section sets it (with UsePersonal and Pers_Fon "1"), else
  // as section "Main" does with "opt_" before every key.
  void ReadBackground(const TCommonIniSection *slideSection, const TCommonIniSection *main);
  void DrawSelf(TDeviceDrawer &drawer) override;

  double OriginTime(TTimeOrigin origin) const override { return Timing.OriginTime(origin); }
  TIntSize GetParentSize() const override { return Size; }
  const T3DFrame &GetParentFrame() const override { return fScreenFrame; }
  bool HitTest(float, float, float &, float &) override { return false; } // never hit itself
  TKelSlideHost *GetHost() const override { return Host; }
  TKelSlide *GetSlide() const override { return const_cast<TKelSlide *>(this); }
  bool SetTime(double t, bool recursive) override;
  void Update(bool recursive) override;
  void SetTimeAndUpdate(double t) override;
  void ReadKeys(const TCommonIniSection &section) override;

  // Every object of the slide in tree order (the slide first).
  void ForEach(const std::function<void(TKelObject &)> &f);
  // How large each picture gets on the screen over all key-frame times (sets MaxWidth,
  // MaxHeight, MinDepth and NeedWidth/NeedHeight of every object).
  void ComputeResolution();
  // How often the rule ran (it is costly: once after loading and after key-frame edits).
  int ResolutionRuns() const { return fResolutionRuns; }
  bool Resolving() const { return fResolving; }

  // Pointer handling: every look goes back to normal, then the topmost object under the
  // point that takes clicks is found; a text or button with an action changes its look and
  // a press followed by a release on it gives its action in `action`. Returns the object
  // found (nullptr for none). `button` 1 is the left button; `shift` holds the modifier
  // bits (only 0 and kShiftButtonHeld let the pointer act).
  TKelObject *PointerEvent(int32_t shift, float x, float y, TPointerKind kind, int32_t button,
                           TKelActionInfo &action);
  bool HitTestEnabled = true;

  // The picture and its mip level a background layer shows ("SlideBg: " names the halved
  // ones; at most two are kept).
  struct TBackgroundPicture {
    UString Name;
    TRef<TImage> Picture;
    int Level = 0;
  };
  const TBackgroundPicture *BackgroundPicture(const TBackgroundLayer &layer);

private:
  void DrawBackgroundPicture(T3DDrawer &drawer, const TBackgroundLayer &layer, int alpha);
  std::vector<TBackgroundPicture> fBackgrounds;
  T3DFrame fScreenFrame;
  bool fResolving = false;
  bool fResolved = false;
  int fResolutionRuns = 0;
};

} // namespace kel
