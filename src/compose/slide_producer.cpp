/*
 * Turns time-line positions of a show into loaded slides and keeps a small sorted window of them
 * around the clock. The producer reads the show's main section to size slides for the output area
 * (SetOutput), wires its slide host to the show's accessor and sections, and builds each slide
 * with its timing and its transition filter; a draw container then carries that slide together
 * with the times of its pass. TSlideCache asks the producer for the visible range on each Update,
 * drops containers outside it and adds at most one missing container per call, announcing every
 * change of its list through OnListChanged.
 */
#include "compose/slide_producer.h"

#include <algorithm>
#include <cmath>

#include "compose/slide_effect_buffer.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "model/kel_video.h"
#include "show/file_accessor.h"
#include "vector/glyph_cache.h"

namespace kel {

namespace {
// Clamping to ±2e9 first keeps the int32 cast in range for huge or infinite values; nearbyint
// rounds in the current mode, to nearest-even by default, so 2.5 gives 2.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(std::clamp(v, -2e9, 2e9))); }

// The show's "ExeGUID" entry: int32 character count, then UTF-16LE characters. Empty when
// the show has none or it is damaged.
UString ReadShowIdentity(TFileAccessor &accessor) {
  auto stream = accessor.Open(u"ExeGUID");
  if (!stream) return {};
  int32_t count = 0;
  // The count is bounded to 1–4096 characters, so at most 8192 bytes are allocated; a short read,
  // zero or negative count yields an empty identity.
  if (stream->Read(&count, 4) != 4 || count <= 0 || count > 4096) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
  if (stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size())) return {};
  UString text;
  // Each pair is little-endian: bytes 0x41, 0x00 give the character 0x0041.
  for (size_t i = 0; i < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}
} // namespace

TSlideProducer::TSlideProducer(TKelSource *source, bool ownsSource) : Source(source), OwnsSource(ownsSource) {
  KEL_ASSERT(source);
  InstallVideoObjectKinds(); // video clips, masks and viewports
  const TIniSection *main = source->MainSection;
  Host.Accessor = source->Accessor;
  Host.PathToButtons = main->ReadString(u"PathToButtons");
  DesignSize = {main->ReadInteger(u"opt_scr_width", 0), main->ReadInteger(u"opt_scr_height", 0)};
  FixedSize = main->ReadBool(u"opt_scr_fullfixedsize", false);
  Host.SlideCount = source->SlideCount;
  Host.DesignSize = DesignSize;
  // These lambdas capture this, so the host's callbacks are valid only while this producer lives.
  Host.Camera = [this] { return GetCamera(); };
  Host.ScreenRect = [this] { return GetSlideRect(); };
  Host.SectionByName = [this](UStringView name) { return SectionByName(name); };
  Host.InstallNamedPictures();
  // Glyph caches belong to one show: another show's identity empties them.
  if (Host.Accessor) TFontCache::Instance().SetShowIdentity(ReadShowIdentity(*Host.Accessor));
}

TSlideProducer::~TSlideProducer() {
  if (OwnsSource) delete Source;
}

// Prepare reads fArea, so slides built before the first call are sized from the default area.
void TSlideProducer::SetOutput(TIntSize output, TSizeMode mode, float percentX, float percentY) {
  OutputSize = output;
  SizeMode = mode;
  PercentX = percentX;
  PercentY = percentY;
  Aspect = ShowAspect(Source->MainSection, DesignSize, output);
  fArea = ComputeSlideArea(output, mode, percentX, percentY, Aspect, DesignSize, FixedSize);
}

// "tracks" (any case) resolves to the first top-level object of the main section named VideoBoss,
// or nullptr; every other name goes to the storage.
const TCommonIniSection *TSlideProducer::SectionByName(UStringView name) const {
  if (SameText(name, u"tracks")) {
    for (const TIniObject *o = Source->MainSection->FirstObject(); o; o = o->NextSibling())
      if (SameText(o->Name(), u"VideoBoss")) return o;
    return nullptr;
  }
  return Source->Storage->FindSection(name);
}

void TSlideProducer::Prepare(TKelSlide &slide) const {
  // The slide's size is the area divided by the percentage: area width 800 at PercentX 50 gives
  // 1600, and scaleX below becomes 800*100/1600 = 50. A non-positive percentage gives size 0 and
  // scale 100.
  slide.Size = {PercentX > 0 ? Round(fArea.width / PercentX * 100.0) : 0,
                PercentY > 0 ? Round(fArea.height / PercentY * 100.0) : 0};
  float scaleX = slide.Size.w > 0 ? static_cast<float>(fArea.width * 100.0 / slide.Size.w) : 100;
  float scaleY = slide.Size.h > 0 ? static_cast<float>(fArea.height * 100.0 / slide.Size.h) : 100;
  // SetScale takes the vertical scale first.
  slide.KeyPoints.SetScale(scaleY, scaleX);
  slide.CenterX = fArea.centerX;
  slide.CenterY = fArea.centerY;
}

std::unique_ptr<TKelSlide> TSlideProducer::CreateSlide(int32_t position, int32_t pass) {
  const TIniSection *section = nullptr;
  int32_t k = -1;
  if (position >= 0) {
    if (Source->SlideCount <= 0) KEL_FAIL("No Slides in Presentation");
    // Positions wrap over the slides: with 5 slides, position 7 loads section 2.
    k = position % Source->SlideCount;
    section = Source->SlideSection(k);
    if (!section) return nullptr;
  }
  auto slide = std::make_unique<TKelSlide>(&Host, pass);
  Prepare(*slide);
  try {
    if (k >= 0) {
      TSlideInfo info = Source->Slides[static_cast<size_t>(k)];
      TSlideLoadTiming timing =
          SlideTimingAtLoad(Source->MainSection, section, k, Source->SlideCount, info.EffectTime, info.NextEffectTime);
      // Keys are read while Timing holds the designed times; the actual times replace them only
      // afterwards.
      slide->Timing = timing.designed;
      slide->TimeScale = static_cast<float>(timing.scale);
      slide->ReadKeys(*section);
      slide->Timing = timing.actual;
      auto filter = std::make_unique<TKelFilter>();
      TSlideEffect effect = Source->GetSlideEffect(position);
      filter->EffectClass = effect.effectClass;
      filter->EffectType = effect.type;
      filter->Duration = info.EffectTime;
      filter->Params = effect.params;
      // Custom transitions load their effect slide from this show's entries.
      TFileAccessor *accessor = Source->Accessor;
      // The accessor pointer is captured by value, so it must outlive this filter and its first
      // transition frame.
      filter->CustomHook = [accessor](const TEffectParams &params, const TAreaRect &area) {
        return BuildSlideEffect(accessor, params.Custom, area);
      };
      slide->Transition = std::move(filter);
    } else {
      // The slide before the show: its times are those of position -1; it shows the first
      // slide's background and nothing else.
      slide->Timing = Source->GetSlideInfo(-1).info;
      slide->ReadBackground(Source->SlideCount > 0 ? Source->SlideSection(0) : nullptr, Source->MainSection);
    }
  } catch (const std::exception &e) {
    KelLog("Slide load error at position ", position, ": ", e.what());
    return nullptr;
  }
  return slide;
}

std::unique_ptr<TKelDialog> TSlideProducer::CreateDialog(UStringView name) {
  const TIniSection *main = Source->MainSection;
  UString suffix(name);
  // A name found among custom_dialog1…N selects section "dialog_<i>_" (match at 3 gives
  // "dialog_3_"); otherwise the section is "dialog_" plus the name itself.
  int32_t count = std::clamp(main->ReadInteger(u"opt_customdialogscount", 0), 0, 1024);
  for (int32_t i = 1; i <= count; ++i) {
    if (main->ReadString(u"custom_dialog" + FromUtf8(std::to_string(i)), u"NotFound") == name) {
      suffix = FromUtf8(std::to_string(i)) + u"_";
      break;
    }
  }
  const TIniSection *section = Source->Storage->FindSection(u"dialog_" + suffix);
  if (!section) return nullptr;
  auto dialog = std::make_unique<TKelDialog>(&Host, 0);
  Prepare(*dialog);
  dialog->DialogName = UString(name);
  dialog->DialogPause = section->ReadBool(u"DialogPause", false);
  dialog->Timing = TSlideInfo{};
  // A dialog starts invisible at time 0.
  dialog->MasterOpacity = 0;
  try {
    dialog->ReadKeys(*section);
  } catch (const std::exception &e) {
    KelLog("Dialog load error: ", UString(name), ": ", e.what());
    return nullptr;
  }
  dialog->SetTimeAndUpdate(0);
  return dialog;
}

std::unique_ptr<TDrawContainer> TSlideProducer::CreateContainer(int32_t n) {
  if (!Timing) KEL_FAIL("TSlideProducer.CurrentTiming not Assigned");
  auto c = std::make_unique<TDrawContainer>();
  c->Timing = Timing;
  TPositionTimes times = Source->GetSlideInfo(n);
  c->Start = times.info.Start;
  c->End = times.info.End;
  c->EffectTime = times.info.EffectTime;
  c->NextEffectTime = times.info.NextEffectTime;
  c->EndWithNext = times.info.EndWithNext;
  c->Position = n;
  KelLog("....................................... ", n);
  // max(…, 1) keeps the division defined for a show without slides.
  int32_t count = std::max(Source->SlideCount, 1);
  int32_t pass = n >= 0 ? n / count : 0;
  // With 4 slides, n = 9 is pass 2, shifted by 2 × TotalTime, and loads section 1; a negative n is
  // pass 0 and builds the pre-show slide.
  c->LoopOffset = n >= Source->SlideCount ? pass * Source->TotalTime : 0;
  c->Slide = CreateSlide(n >= 0 ? n : -1, pass);
  // The pre-show slide has no transition, so Filter stays null.
  if (c->Slide) c->Filter = dynamic_cast<TKelFilter *>(c->Slide->Transition.get());
  // The drawing runs the transition over the window the time line gives this position.
  if (c->Filter) c->Filter->Duration = c->EffectTime;
  return c;
}

TSlideCursor::TRange TSlideProducer::VisibleRange(double t) {
  return fCursor.Update(t, [this](int32_t n) { return Source->GetSlideInfo(n); }, Source->SlideCount,
                        Source->TotalTime);
}

// ---------------------------------------------------------------------------------------

TSlideCache::TSlideCache(TSlideProducer *producer, int32_t depth, bool ownsProducer)
    : fProducer(producer), fOwnsProducer(ownsProducer), fDepth(std::clamp(depth, 1, 3)) {}

// Containers go first: their slides point at the producer's Host.
TSlideCache::~TSlideCache() {
  Clear();
  if (fOwnsProducer) delete fProducer;
}

void TSlideCache::NotifyList() {
  if (!OnListChanged) return;
  std::vector<TDrawContainer *> list;
  // The raw pointers stay valid only until the next change of the list.
  for (auto &c : fItems) list.push_back(c.get());
  OnListChanged(list);
}

void TSlideCache::Clear() {
  fItems.clear();
}

bool TSlideCache::Update(double t) {
  auto range = fProducer->VisibleRange(t);
  // With depth 2 and first 5, positions 5 and 6 are wanted.
  int64_t first = range.first, last = first + fDepth - 1;
  // Containers out of the wanted range go (the list is announced before a slide is freed).
  while (fItems.size() >= 2) {
    auto out = std::find_if(fItems.begin(), fItems.end(), [&](const auto &c) {
      return c->Position < first || c->Position > last;
    });
    if (out == fItems.end()) break;
    // Holding the container in gone keeps its slide alive through NotifyList; it is freed at the
    // end of the iteration.
    std::unique_ptr<TDrawContainer> gone = std::move(*out);
    fItems.erase(out);
    NotifyList();
  }
  // Only the first missing position is created per call, then the method returns true; insertion
  // keeps fItems sorted by Position.
  for (int64_t p = first; p <= last; ++p) {
    bool held = std::any_of(fItems.begin(), fItems.end(), [&](const auto &c) { return c->Position == p; });
    if (held) continue;
    std::unique_ptr<TDrawContainer> c = fProducer->CreateContainer(static_cast<int32_t>(p));
    if (OnContainerCreated) OnContainerCreated(*c);
    KEL_ASSERT(fItems.size() < 3);
    auto at = std::find_if(fItems.begin(), fItems.end(), [&](const auto &x) { return x->Position > p; });
    fItems.insert(at, std::move(c));
    NotifyList();
    return true;
  }
  return false;
}

} // namespace kel
