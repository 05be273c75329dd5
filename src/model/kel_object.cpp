/*
 * Holds what all slide objects and the slide share. It reads keys and key frames from ini
 * sections, creates children through a replaceable factory, and on each frame turns the current
 * key values into a 3D frame, a pivot and an opacity. The caller runs SetTime and then Update down
 * the tree. Update marks an object changed against the values Commit stored when it was last
 * drawn, and Draw draws the object, commits it and hands its children to the drawer. The slide
 * adds a background, skipped under a covering picture, and ComputeResolution, which steps through
 * every key time to find each object's largest size on the screen for choosing mip levels.
 */
#include "model/kel_object.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <set>

#include "core/log.h"
#include "model/kel_box.h"
#include "model/kel_image.h"
#include "model/kel_source.h"
#include "render/3d_drawer.h"

namespace kel {

namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

std::mutex gFactoryLock;
// The factory starts as the built-in one and is reached only under gFactoryLock.
TKelObjectFactory gFactory = BuiltInObjectFactory;

bool SameBgr(TBgr a, TBgr b) { return a == b; }

TVec3 Unit(TVec3 v) {
  float l = Length(v);
  return l > 0 ? v * (1.0f / l) : TVec3{};
}

} // namespace

// Swaps in the new factory and returns the one it replaced, so a caller can put it back later.
TKelObjectFactory SetObjectFactory(TKelObjectFactory factory) {
  std::lock_guard lock(gFactoryLock);
  std::swap(gFactory, factory);
  return factory;
}

std::unique_ptr<TKelObject> CreateObject(UStringView typeWord, TKelObject *parent, UStringView guid) {
  TKelObjectFactory factory;
  {
    std::lock_guard lock(gFactoryLock);
    // The factory is copied under the lock and called outside it, so a factory may itself call
    // SetObjectFactory without deadlocking on the non-recursive mutex.
    factory = gFactory;
  }
  // An empty factory creates nothing.
  return factory ? factory(typeWord, parent, guid) : nullptr;
}

// ---------------------------------------------------------------------------------------
// The common object

TKelObject::TKelObject(TKelObject *parent) : Parent(parent) {
  // A child starts with its parent's time scale; LoadChildren sets it again after creating the
  // child.
  if (parent) TimeScale = parent->TimeScale;
}

TKelObject::~TKelObject() = default;

// These walk up the parents. A plain object with no parent returns nullptr.
TKelSlideHost *TKelObject::GetHost() const { return Parent ? Parent->GetHost() : nullptr; }
TKelSlide *TKelObject::GetSlide() const { return Parent ? Parent->GetSlide() : nullptr; }

double TKelObject::OriginTime(TTimeOrigin origin) const {
  const TKelSlide *slide = GetSlide();
  return slide ? slide->OriginTime(origin) : 0;
}

// An object with no parent is measured against its own size.
TIntSize TKelObject::GetParentSize() const { return Parent ? Parent->Size : Size; }

const T3DFrame &TKelObject::GetParentFrame() const {
  static const T3DFrame kWorld;
  return Parent ? Parent->Frame : kWorld;
}

bool TKelObject::QueryHost() {
  TKelSlideHost *host = GetHost();
  // A missing host or predicate counts as false.
  return host && host->Predicate ? host->Predicate(*this) : false;
}

float TKelObject::GetOpacity() const {
  const TKelSlide *slide = GetSlide();
  double master = slide ? slide->MasterOpacity : 100;
  // The key opacity is scaled by the slide's master opacity: 80 under a master of 50 gives 40.
  // With no slide the master is 100.
  return static_cast<float>(master * KeyPoints.Current().Opacity / 100);
}

bool TKelObject::IsChanged() const {
  if (Dirty || ContentDirty) return true;
  for (const auto &c : Children)
    if (c->IsChanged()) return true;
  return false;
}

// Unlike IsAnimating, Dirty alone does not count here; only edited key frames in this object or
// below do.
bool TKelObject::KeyFramesEdited() const {
  for (size_t i = 0; i < KeyPoints.Count(); ++i)
    if (KeyPoints[i]->Changed()) return true;
  for (const auto &c : Children)
    if (c->KeyFramesEdited()) return true;
  return false;
}

bool TKelObject::IsAnimating() const {
  if (Dirty) return true;
  for (size_t i = 0; i < KeyPoints.Count(); ++i)
    if (KeyPoints[i]->Changed()) return true;
  for (const auto &c : Children)
    if (c->IsAnimating()) return true;
  return false;
}

bool TKelObject::SetTime(double t, bool recursive) {
  KeyPoints.SetTime(t);
  // Visible from DeltaTime1 after the slide's begin to DeltaTime2 before its end, both ends
  // included. A slide from 10 to 20 with deltas 1 and 2 shows the object for t in [11, 18].
  bool visible = OriginTime(TTimeOrigin::SlideBegin) + DeltaTime1 <= t && t <= OriginTime(TTimeOrigin::SlideEnd) - DeltaTime2;
  // A change of visibility is marked, so the object draws again when it appears or disappears.
  if (visible != Visible) MarkChanged();
  Visible = visible;
  if (recursive)
    for (auto &c : Children) c->SetTime(t, true);
  return Visible;
}

void TKelObject::SetTimeAndUpdate(double t) {
  SetTime(t, true);
  Update(true);
}

void TKelObject::Update(bool recursive) {
  const TKeyValues &v = KeyPoints.Current();
  TIntSize parent = GetParentSize();
  double w = Size.w, h = Size.h;
  double f = 0;
  // A zero size on either side leaves f at 0, which scales the object to nothing until both sizes
  // are known.
  if (w > 0 && h > 0 && parent.w > 0 && parent.h > 0) {
    // Only placing into and covering exist: no mode leaves an object unfitted.
    f = FitMode == TFitMode::Cover ? 1.0 / std::min(w / parent.w, h / parent.h)
                                   : std::min(parent.w / w, parent.h / h);
  }
  ScaleXf = v.ScaleX * f / 100;
  ScaleYf = v.ScaleY * f / 100;
  TMatrix3 local = ObjectMatrix(ScaleXf, ScaleYf, v.AngleX, v.AngleY, v.Angle);
  // Matrices compose down the tree, so the parent must be updated first; the recursion at the end
  // keeps that order.
  Matrix = Parent ? Multiply(local, Parent->Matrix) : local;
  const TKelSlide *slide = GetSlide();
  // The depth axes are scaled by the slide's DepthFactor, or by 0.5 with no slide.
  float k = slide ? slide->DepthFactor : 0.5f;
  auto depth = [k](TVec3 axis) { return TVec3{axis.x, axis.y, axis.z * k}; };
  float x = v.PositionX, y = v.PositionY;
  if (PosMode == TPosMode::Percent) {
    // In per cent mode 100 is half the parent's side: 100 on a parent 800 wide gives 400. ZPos is
    // always measured this way against the height.
    x = v.PositionX * parent.w / 200.0f;
    y = v.PositionY * parent.h / 200.0f;
  }
  float z = v.ZPos * parent.h / 200.0f;
  TVec3 origin = GetParentFrame().Apply(x, y, z);
  T3DFrame frame(origin, depth(Matrix[0]), depth(Matrix[1]), depth(Matrix[2]));
  // The pivot centres the object on its origin and shifts it by CenterX per cent of half the
  // width: w = 200 with CenterX 50 gives -50 - 100 = -150.
  float pivotX = static_cast<float>(-v.CenterX * w / 200 - w / 2);
  float pivotY = static_cast<float>(-v.CenterY * h / 200 - h / 2);
  if (!(frame == Frame) || pivotX != PivotX || pivotY != PivotY) MarkChanged();
  Frame = frame;
  PivotX = pivotX;
  PivotY = pivotY;
  // Hidden when this object hides its subtree by its own rules, or when any ancestor is hidden;
  // this too needs the parent updated first.
  SubtreeHidden = (ChildInvis && HiddenByRules()) || (Parent && Parent->SubtreeHidden);
  // The drawn values against what the last frame showed.
  float opacity = GetOpacity();
  // The comparison is against what Commit stored, so an object unchanged since its last draw stays
  // clean.
  if (opacity != fDrawn.opacity || v.Blur != fDrawn.blur || v.NoColorisation != fDrawn.noColorisation ||
      !SameBgr(v.ColorisationColor, fDrawn.color) || v.ColorisationAmount != fDrawn.amount)
    MarkChanged();
  if (recursive)
    for (auto &c : Children) c->Update(true);
}

void TKelObject::Commit(bool recursive) {
  const TKeyValues &v = KeyPoints.Current();
  // The drawn state is stored and the dirty flags are cleared; IsChanged and Update compare
  // against these values.
  fDrawn = {GetOpacity(), v.Blur, v.NoColorisation, v.ColorisationColor, v.ColorisationAmount, Frame, PivotX, PivotY};
  Dirty = ContentDirty = false;
  fCommitted = true;
  if (recursive)
    for (auto &c : Children) c->Commit(true);
}

bool TKelObject::HiddenByRules() const {
  TKelSlideHost *host = GetHost();
  if (!host) return false;
  // Whether the front faces the camera decides which of the two HideMode flags applies.
  return FrontFacesCamera(Frame, host->GetCamera()) ? HideFront : HideBack;
}

bool TKelObject::ShowsItself() const { return Visible && !SubtreeHidden && !HiddenByRules(); }

void TKelObject::Draw(TDeviceDrawer &drawer) {
  // A hidden subtree skips this object and all its children, and nothing is committed.
  if (SubtreeHidden) return;
  try {
    DrawSelf(drawer);
  } catch (const std::exception &e) {
    // One object that cannot draw must not take the frame with it.
    KelLog("Object draw error: ", Name, ": ", e.what());
  }
  // Commit runs even when DrawSelf threw, so the object's dirty flags clear either way.
  Commit(false);
  for (auto &c : Children) drawer.DrawItem(*c);
}

void TKelObject::PrepareResources(TDeviceDrawer &drawer) {
  for (auto &c : Children) c->PrepareResources(drawer);
}

void TKelObject::UpdateMedia(TDeviceDrawer &drawer, double t) {
  for (auto &c : Children) c->UpdateMedia(drawer, t);
}

void TKelObject::AfterDrawn(TDeviceDrawer &drawer) {
  for (auto &c : Children) c->AfterDrawn(drawer);
}

void TKelObject::ReleaseResources() {
  for (auto &c : Children) c->ReleaseResources();
}

std::array<TVec3, 4> TKelObject::Corners(float outward) const {
  float w = static_cast<float>(Size.w), h = static_cast<float>(Size.h);
  std::array<TVec3, 4> c = {Frame.Apply(PivotX, PivotY), Frame.Apply(PivotX + w, PivotY),
                            Frame.Apply(PivotX + w, PivotY + h), Frame.Apply(PivotX, PivotY + h)};
  // The rectangle grows along unit axes, so an outward of 2 adds 2 world units on every side
  // whatever the scale.
  if (outward != 0) {
    TVec3 ux = Unit(Frame.AxisX) * outward, uy = Unit(Frame.AxisY) * outward;
    c[0] = c[0] - ux - uy;
    c[1] = c[1] + ux - uy;
    c[2] = c[2] + ux + uy;
    c[3] = c[3] - ux + uy;
  }
  return c;
}

bool TKelObject::HitTest(float x, float y, float &u, float &v) {
  TKelSlideHost *host = GetHost();
  // An object of no area covers no point, however the plane test would round.
  if (!host || Size.w <= 0 || Size.h <= 0) return false;
  // A degenerate frame is hit only when the host's predicate says so (no predicate: no).
  if (!Frame.Valid() && !QueryHost()) return false;
  // Finds the object-local point (u, v) under screen point (x, y). It is a hit only inside the
  // rectangle that starts at the pivot and has the object's size.
  switch (LocalPointUnder(Frame, host->GetCamera(), x, y, u, v)) {
  case TPlanePoint::Found:
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    return u >= PivotX && u <= PivotX + Size.w && v >= PivotY && v <= PivotY + Size.h;
  case TPlanePoint::CameraOnScreen: KelLog("  Camera.Z = 0  "); return false;
  case TPlanePoint::Degenerate: return false; // " Degenerate object ": nothing to hit
  }
  return false;
}

TKelObject *TKelObject::FindAt(float x, float y, const TFilter &filter, float &u, float &v) {
  // Children are searched last to first, so the one drawn on top wins. The filter gates only this
  // object, not the search among its children.
  for (auto it = Children.rbegin(); it != Children.rend(); ++it)
    if (TKelObject *found = (*it)->FindAt(x, y, filter, u, v)) return found;
  if (filter && !filter(*this)) return nullptr;
  return HitTest(x, y, u, v) ? this : nullptr;
}

TKelObject *TKelObject::ObjectAt(float x, float y, bool deep, float &u, float &v) {
  if (deep) return FindAt(x, y, nullptr, u, v);
  return HitTest(x, y, u, v) ? this : nullptr;
}

// ---------------------------------------------------------------------------------------
// Loading

void TKelObject::ReadKeyValues(const TCommonIniSection &s) {
  TKeyValues v; // a key frame lists its values; what it leaves out has its default
  // Angles are stored in radians, and both scales have kMinScale as their floor.
  v.Opacity = static_cast<float>(s.ReadFloat(u"Opacity", 100));
  v.Angle = static_cast<float>(s.ReadFloat(u"Angle", 0)) * kDegToRad;
  v.ScaleX = std::max(static_cast<float>(s.ReadFloat(u"ScaleX", 100)), kMinScale);
  v.ScaleY = std::max(static_cast<float>(s.ReadFloat(u"ScaleY", 100)), kMinScale);
  TIniFloatPoint position = s.ReadFloatPoint(u"Position", {});
  v.PositionX = static_cast<float>(position.x);
  v.PositionY = static_cast<float>(position.y);
  v.ZPos = static_cast<float>(s.ReadFloat(u"ZPos", 0));
  TIniFloatPoint center = s.ReadFloatPoint(u"CenterPos", {});
  v.CenterX = static_cast<float>(center.x);
  v.CenterY = static_cast<float>(center.y);
  v.AngleX = static_cast<float>(s.ReadFloat(u"AngleX", 0)) * kDegToRad;
  v.AngleY = static_cast<float>(s.ReadFloat(u"AngleY", 0)) * kDegToRad;
  v.Blur = static_cast<float>(s.ReadFloat(u"Blur", 0));
  double c[4];
  // Colorisation is set only when all four numbers are present. The channels are rounded and
  // clamped to 0 to 255, and the fourth number counts thousandths: 250 becomes 0.25, clamped to 0
  // to 1.
  if (s.ReadFloatList(u"Colorisation", c, 4) == 4) {
    auto channel = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    v.NoColorisation = false;
    v.ColorisationColor = {channel(c[2]), channel(c[1]), channel(c[0])};
    v.ColorisationAmount = static_cast<float>(std::clamp(c[3] / 1000, 0.0, 1.0));
  }
  KeyPoints.Current() = v;
}

void TKelObject::LoadKeyPoint(const TCommonIniSection &s) {
  double time = s.ReadFloat(u"Time", 0);
  TTimeOrigin origin = ParseOrigin(s.ReadString(u"Origin", u"SlideBegin"));
  double offset = time;
  // Example: origin SlideEnd at 10 on a slide that begins at 2, time -1.5, scale 1.5: (10 - 2 -
  // 1.5) × 1.5 = 9.75, which rounds to 10 from SlideBegin.
  if (TimeScale > 0) {
    // Designed for another duration: measured from the slide's begin and stretched.
    offset = std::nearbyint((OriginTime(origin) - OriginTime(TTimeOrigin::SlideBegin) + time) * TimeScale);
    origin = TTimeOrigin::SlideBegin;
  }
  TKeyPoint *point = KeyPoints.AddKeyPoint(origin, offset);
  ReadKeyValues(s);
  // ReadKeyValues fills the current values, which are then copied into the new point.
  KeyPoints.CopyCurrentTo(*point);
}

void TKelObject::LoadChildren(const TCommonIniSection &section) {
  for (const TIniObject *child = section.FirstObject(); child; child = child->NextSibling()) {
    UString type = LowerCase(child->Type());
    if (type == u"keypoint") {
      LoadKeyPoint(*child);
      continue;
    }
    UString guid = child->ReadString(u"GUID");
    std::unique_ptr<TKelObject> object = CreateObject(type, this, guid);
    if (!object) continue; // an unknown kind: the block is skipped with all it holds
    // The child gets the time scale and the GUID before reading its keys, so its key frames and
    // its ReadKeys see them.
    object->TimeScale = TimeScale;
    object->Guid = guid;
    object->ReadKeys(*child);
    Children.push_back(std::move(object));
  }
}

void TKelObject::ReadKeys(const TCommonIniSection &s) {
  Name = UString(s.Name());
  // A GUID already set by LoadChildren wins over the section's.
  if (Guid.empty()) Guid = s.ReadString(u"GUID");
  // "None" and "Absolute" pivots are not supported: they read as the supported modes.
  FitMode = s.ReadChoiceAnyCase(u"FitMode", {u"None", u"PlaceInto", u"Cover"}, 1) == 2 ? TFitMode::Cover
                                                                                     : TFitMode::PlaceInto;
  PosMode = s.ReadChoiceAnyCase(u"PosMode", {u"Absolute", u"Percent"}, 1) == 0 ? TPosMode::Absolute : TPosMode::Percent;
  CenterMode = TPosMode::Percent;
  DeltaTime1 = s.ReadFloat(u"DeltaTime1", 0);
  DeltaTime2 = s.ReadFloat(u"DeltaTime2", 0);
  TranspForClick = s.ReadBool(u"TranspForClick", DefaultTranspForClick());
  KeyPoints.PerspectiveCorrection = s.ReadBool(u"PerspectiveCorrection", false);
  ShadowEnable = s.ReadBool(u"ShadowEnable", DefaultShadowEnable());
  ShadowSize = s.ReadFloat(u"ShadowSize", 16);
  TIniColor shadow = s.ReadColor(u"ShadowColor", TIniColor{0, 0, 0, 255});
  ShadowColor = {shadow.b, shadow.g, shadow.r};
  ShadowOpacity = s.ReadFloat(u"ShadowOpacity", 59);
  ShadowDistance = static_cast<float>(s.ReadFloat(u"ShadowDistance", 1.5));
  ShadowAngle = s.ReadFloat(u"ShadowAngle", 45);
  ShadowSpreadIndex = s.ReadInteger(u"ShadowSpreadIndex", 0);
  Shadow3D = s.ReadBool(u"3DShadow", false);
  int32_t hide = s.ReadInteger(u"HideMode", 0);
  // Values above 1 hide the front and odd values hide the back, so 3 hides both.
  HideFront = hide > 1;
  HideBack = hide % 2 != 0;
  ChildInvis = s.ReadBool(u"ChildInvis", false);
  Action = s.ReadString(u"Action");
  // Children and key frames are loaded before the speed keys, which then parse into the key point
  // list.
  LoadChildren(s);
  for (auto [key, store] : {std::pair{u"PanSpeed", &TKeyPointList::PanSpeed}, {u"RotateSpeed", &TKeyPointList::RotateSpeed},
                            {u"ZoomSpeed", &TKeyPointList::ZoomSpeed}})
    if (const TIniIdent *ident = s.FindKey(key)) (KeyPoints.*store)().Parse(ToUtf8(ident->Value()));
}

// ---------------------------------------------------------------------------------------
// The slide

TKelSlide::TKelSlide(TKelSlideHost *host, int32_t pass) : TKelObject(nullptr), Host(host), Pass(pass) {}

bool TKelSlide::SetTime(double t, bool recursive) {
  LocalTime = t - Timing.Start;
  return TKelObject::SetTime(t, recursive);
}

void TKelSlide::ReadKeys(const TCommonIniSection &section) {
  ReadBackground(&section, Host && Host->SectionByName ? Host->SectionByName(u"Main") : nullptr);
  TKelObject::ReadKeys(section);
}

void TKelSlide::ReadBackground(const TCommonIniSection *slide, const TCommonIniSection *main) {
  const TCommonIniSection *from = main;
  UString prefix = u"opt_";
  // Personal settings count only when both flags are "1". Otherwise the Main section's keys with
  // the opt_ prefix are used.
  if (slide && slide->ReadString(u"UsePersonal") == u"1" && slide->ReadString(u"Pers_Fon") == u"1") {
    from = slide;
    prefix.clear();
  }
  if (!from) return;
  TBackgroundLayer &layer = Background[0];
  // bstyle 1 is a plain colour. 2 is a picture, which sets layer style 3 only when it has a name.
  // 3 is two colours, where colour style 1 or 2 selects layer style 2 or 1.
  switch (from->ReadInteger(prefix + u"bstyle", 0)) {
  case 1:
    layer.Style = 0;
    layer.ColorA = ReadWinColor(*from, prefix + u"bname", layer.ColorA);
    break;
  case 2:
    layer.Picture = from->ReadString(prefix + u"bname");
    if (!layer.Picture.empty()) layer.Style = 3;
    layer.PictureSize = static_cast<float>(from->ReadFloat(prefix + u"bsize", layer.PictureSize));
    break;
  case 3: {
    int32_t colorStyle = from->ReadInteger(prefix + u"bcolorstyle", 0);
    if (colorStyle == 1) layer.Style = 2;
    if (colorStyle == 2) layer.Style = 1;
    layer.ColorA = ReadWinColor(*from, prefix + u"bcolor1", layer.ColorA);
    layer.ColorB = ReadWinColor(*from, prefix + u"bcolor2", layer.ColorB);
    break;
  }
  default: break; // solid black
  }
}

namespace {

// Whether the quad of world corners `q`, as the drawer puts it on the device now, covers
// every pixel of the current viewport (on the screen, of the part inside the clip).
bool FillsViewport(T3DDrawer &drawer, const std::array<TVec3, 4> &q) {
  T3DScreen &screen = drawer.Screen();
  TRect v = screen.Viewport();
  // On the screen only what lies inside the clip shows (a slide with bars beside it). A
  // target is not clipped, and what it holds beyond the slide is read at its edges.
  if (const TRect &c = drawer.ClipRect; !c.Empty() && !screen.CurrentRenderTarget()) {
    v = {std::max(v.Left, c.Left), std::max(v.Top, c.Top), std::min(v.Right, c.Right), std::min(v.Bottom, c.Bottom)};
    if (v.Empty()) return false;
  }
  std::array<TScreenPoint, 4> d;
  for (int i = 0; i < 4; ++i) {
    d[i] = screen.ToDevice(screen.Project({q[i].x + drawer.CameraShiftX, q[i].y + drawer.CameraShiftY, q[i].z}));
    // A corner that projects to infinity or NaN makes the answer false.
    if (!std::isfinite(d[i].X) || !std::isfinite(d[i].Y)) return false;
  }
  // Every corner of the viewport on the inner side of every edge (either winding).
  for (const float x : {static_cast<float>(v.Left), static_cast<float>(v.Right)})
    for (const float y : {static_cast<float>(v.Top), static_cast<float>(v.Bottom)}) {
      int side = 0;
      for (int i = 0; i < 4; ++i) {
        const TScreenPoint a = d[i], b = d[(i + 1) % 4];
        // cross is the 2D cross product of the edge from a to b with the vector from a to the
        // viewport corner; its sign tells which side of the edge that corner lies on.
        const double cross = (static_cast<double>(b.X) - a.X) * (y - a.Y) - (static_cast<double>(b.Y) - a.Y) * (x - a.X);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0) continue; // on the edge counts as inside
        if (side == 0) side = s;
        else if (s != side) return false;
      }
    }
  return true;
}

} // namespace

void TKelSlide::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  // Nothing is drawn for a transparent background or an empty slide.
  if (!drawer3d || !Visible || TransparentBackground || Size.w <= 0 || Size.h <= 0) return;
  // The slide's rectangle, two pixels larger on every side so no seam shows at its edge.
  auto c = Corners(2);
  // Under a photo that covers the whole slide nothing of the background would show:
  // drawing it would only cost a fill. The background reaches a margin beyond the slide,
  // so the photo must cover that too, unless the slide fills all that is drawn.
  const std::array<TVec3, 4> inner = Corners(0);
  const bool fills = FillsViewport(*drawer3d, inner);
  for (const auto &child : Children)
    if (const auto *picture = dynamic_cast<const TKelImage *>(child.get());
        picture && (picture->CoversOpaquely(c) || (fills && picture->CoversOpaquely(inner))))
      return;
  TVec3 centre = (c[0] + c[2]) * 0.5f, ex = (c[1] - c[0]) * 0.5f, ey = (c[3] - c[0]) * 0.5f;
  // SecondWeight blends the two layers: 0.25 gives alphas 191 and 64.
  int alpha1 = static_cast<int>(std::lrint((1 - SecondWeight) * 255));
  int alphas[2] = {alpha1, 255 - alpha1};
  for (int i = 0; i < 2; ++i) {
    const TBackgroundLayer &layer = Background[i];
    if (alphas[i] <= 0) continue;
    if (layer.Style == 3) {
      DrawBackgroundPicture(*drawer3d, layer, alphas[i]);
      continue;
    }
    TBoxParams box;
    // Layer style 1 draws gradient kind 6 and style 2 draws kind 5, the kinds GradientKind gives
    // for HGradient and VGradient. Any other style is solid.
    box.Gradient = layer.Style == 1 ? 6 : layer.Style == 2 ? 5 : 8;
    box.Color1 = (uint32_t(alphas[i]) << 24) | (uint32_t{layer.ColorA.r} << 16) | (uint32_t{layer.ColorA.g} << 8) |
                 layer.ColorA.b;
    box.Color2 = layer.Style == 0 ? box.Color1
                                  : (uint32_t(alphas[i]) << 24) | (uint32_t{layer.ColorB.r} << 16) |
                                        (uint32_t{layer.ColorB.g} << 8) | layer.ColorB.b;
    drawer3d->DrawBox({centre.x, centre.y, centre.z}, {ex.x, ex.y, ex.z}, {ey.x, ey.y, ey.z}, box);
  }
}

void TKelSlide::Update(bool recursive) {
  TCamera camera = Host ? Host->GetCamera() : TCamera{};
  double D = -camera.z;
  // Half the camera distance per slide height: a camera at z = -1000 and a height of 500 give 1.
  // Without a positive distance or height the factor is 0.5.
  DepthFactor = D > 0 && Size.h > 0 ? static_cast<float>(0.5 * D / Size.h) : 0.5f;
  fScreenFrame = T3DFrame({CenterX, CenterY, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  // Not on every moving frame: only after loading and after key frames were edited.
  if (!fResolving && (!fResolved || KeyFramesEdited())) ComputeResolution();
  TKelObject::Update(recursive);
}

void TKelSlide::SetTimeAndUpdate(double t) {
  SetTime(t, true);
  Update(true);
}

void TKelSlide::ForEach(const std::function<void(TKelObject &)> &f) {
  // The walk is depth-first and pre-order on an explicit stack. Children are pushed in reverse, so
  // they are visited in their stored order.
  std::vector<TKelObject *> stack{this};
  while (!stack.empty()) {
    TKelObject *o = stack.back();
    stack.pop_back();
    f(*o);
    for (auto it = o->Children.rbegin(); it != o->Children.rend(); ++it) stack.push_back(it->get());
  }
}

void TKelSlide::ComputeResolution() {
  fResolving = true;
  ++fResolutionRuns;
  // The set keeps each key time once, in sorted order.
  std::set<double> times;
  ForEach([&](TKelObject &o) {
    o.KeyPoints.RefreshTimes();
    for (size_t i = 0; i < o.KeyPoints.Count(); ++i) times.insert(o.KeyPoints[i]->Time());
    o.MaxWidth = o.MaxHeight = 0;
    o.MinDepth = 1000000;
  });
  double now = KeyPoints.CurrentTime();
  // A slide without key frames still has a size on the screen: its present one.
  times.insert(now);
  for (double t : times) {
    // An abort ends the walk early, and the sizes found so far are kept.
    if (Host && Host->IsAborted()) break;
    TKelObject::SetTime(t, true);
    TKelObject::Update(true);
    ForEach([](TKelObject &o) {
      auto c = o.Corners();
      // Each object keeps the longest top and left edges seen at any time, and its smallest corner
      // depth.
      o.MaxWidth = std::max<double>(o.MaxWidth, Length(c[1] - c[0]));
      o.MaxHeight = std::max<double>(o.MaxHeight, Length(c[3] - c[0]));
      for (const auto &p : c) o.MinDepth = std::min<double>(o.MinDepth, p.z);
    });
  }
  // The present time is restored, because the walk left the tree at the last key time.
  TKelObject::SetTime(now, true);
  TKelObject::Update(true);
  double D = Host ? -Host->GetCamera().z : 0;
  ForEach([&](TKelObject &o) {
    if (&o == this) {
      // The slide's need is its own size times its current scale.
      NeedWidth = KeyPoints.Current().ScaleX * Size.w / 100;
      NeedHeight = KeyPoints.Current().ScaleY * Size.h / 100;
      return;
    }
    // With the camera 1000 away, an object whose nearest corner lies at depth -200 gets 1 / (1 -
    // 0.2) = 1.25. Depths at or past the camera use 1.
    double g = D > 0 && o.MinDepth > -D ? 1 / (1 + o.MinDepth / D) : 1;
    o.NeedWidth = static_cast<float>(o.MaxWidth * g);
    o.NeedHeight = static_cast<float>(o.MaxHeight * g);
    // Clearing the change flags keeps KeyFramesEdited false until the next edit, so Update does
    // not run this again.
    for (size_t i = 0; i < o.KeyPoints.Count(); ++i) o.KeyPoints[i]->ClearChanged();
  });
  for (size_t i = 0; i < KeyPoints.Count(); ++i) KeyPoints[i]->ClearChanged();
  fResolved = true;
  fResolving = false;
}

} // namespace kel
