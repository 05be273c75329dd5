#include "model/kel_source.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <unordered_map>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/process.h"
#include "core/random.h"

namespace kel {

namespace {

UString Num(int64_t v) { return FromUtf8(std::to_string(v)); }

bool EndsWithScr(const std::string &path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (auto &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".scr";
}

float Single(double v) { return static_cast<float>(v); }

// The slide's identifier from its picture: the file name without folder and extension.
UString IdentFromPicture(UStringView picture) {
  if (!picture.empty() && picture.back() == u'\\') picture.remove_suffix(1);
  size_t slash = picture.rfind(u'\\');
  UStringView name = slash == UStringView::npos ? picture : picture.substr(slash + 1);
  size_t dot = name.rfind(u'.');
  if (dot != UStringView::npos) name = name.substr(0, dot);
  return UString(name);
}

} // namespace

int32_t EffectTypeOfChar(char16_t c) {
  if (c >= u'1' && c <= u'8') return c - u'0';
  if (c >= u'A' && c <= u'H') return c - u'A' + 9;
  if (c >= u'a' && c <= u'h') return c - u'a' + 9;
  return 1;
}

TBgr ReadWinColor(const TIniIdentList &section, UStringView key, TBgr def) {
  const TIniIdent *ident = section.FindKey(key);
  if (!ident) return def;
  int32_t v;
  if (iniparse::ParseInteger(ident->Value(), v))
    return TBgr{static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
                static_cast<uint8_t>(v & 0xFF)};
  TIniColor c = section.ReadColor(key, TIniColor{def.r, def.g, def.b, 255});
  return TBgr{c.b, c.g, c.r};
}

// ---------------------------------------------------------------------------------------
// Construction

TKelSource::TKelSource(TFileAccessor *accessor, bool ownsStorage, TIniFile *storage, const std::string &programPath)
    : Storage(storage), OwnsStorage(ownsStorage), Accessor(accessor) {
  KEL_ASSERT(storage);
  MainSection = Storage->FindOrAddSection(u"Main");
  std::string program = programPath.empty() ? ProgramPath() : programPath;
  if (EndsWithScr(program)) {
    // A screen saver always runs full screen, repeating, without a cursor.
    ScreenSaverMode = true;
    MainSection->WriteValue(u"opt_ssaver", u"1");
    MainSection->WriteValue(u"opt_fcp", u"0");
    MainSection->WriteValue(u"opt_hidecursor", u"1");
    MainSection->WriteValue(u"opt_scr_full", u"1");
    MainSection->WriteValue(u"opt_repeat", u"repeat");
  } else {
    MainSection->WriteValue(u"opt_ssaver", u"0");
  }
  try {
    ReadShowKeys();
    Slides.resize(static_cast<size_t>(SlideCount));
    BuildTransitionPool();
    BuildTimeline();
  } catch (...) {
    if (OwnsStorage) delete Storage;
    throw;
  }
}

TKelSource::~TKelSource() {
  if (OwnsStorage) delete Storage;
  if (OwnsAccessor) delete Accessor;
}

void InstallShowModelFactory() {
  TKelShowLocator::SetSettingsFactory([](TFileAccessor &accessor, TIniFile &text) -> std::unique_ptr<TShowSettings> {
    return std::make_unique<TKelSource>(&accessor, false, &text);
  });
}

void TKelSource::ReadShowKeys() {
  const TIniSection &m = *MainSection;
  PauseWhenInactive = m.ReadBool(u"opt_pausewheninactive", true);
  int repeat = m.ReadChoice(u"opt_repeat", {u"repeat", u"close", u"stop"}, 0);
  RepeatMode = static_cast<TRepeatMode>(repeat);
  int32_t count = m.ReadInteger(u"opt_slidescount", 0);
  if (count > kMaxSlideCount) {
    KelLog("opt_slidescount too large, cut to ", kMaxSlideCount, ": ", count);
    count = kMaxSlideCount;
  }
  SlideCount = std::max(count, 0);
  HiderColor = ReadWinColor(m, u"opt_scr_hidercolor", TBgr{});
  UnsharpAmount = Single(m.ReadFloat(u"opt_scr_unsharpamount", 0));
  UnsharpThreshold = static_cast<uint8_t>(m.ReadInteger(u"opt_scr_unsharpthreshold", 0));
  ManualShow = m.ReadString(u"opt_manualshow") == u"1";
}

void TKelSource::ShuffleEnabled() {
  int32_t n = EnabledCount;
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t j = Random(n - i);
    if (j != i) std::swap(EnabledGroups[i], EnabledGroups[j]);
  }
}

void TKelSource::BuildTransitionPool() {
  const TIniSection &m = *MainSection;
  EffectsEnabled = m.ReadBool(u"opt_fx_enable", false);
  DefaultEffectTime = 0;
  if (EffectsEnabled) {
    DefaultEffectTime = m.ReadInteger(u"opt_fx_time", 0);
    if (DefaultEffectTime == 0) EffectsEnabled = false;
  }
  TEffectParams &d = DefaultEffect;
  d.Smoothline = Single(m.ReadInteger(u"opt_fx_smoothline", 0) / 1000.0);
  if (!EffectsEnabled) return;

  d.BroomOffset = Single(m.ReadInteger(u"opt_fx_broomoffset", 0) / 100.0);
  d.RollDiameter = Single(m.ReadInteger(u"opt_fx_rolldiameter", 0) / 1000.0);
  UString variants = m.ReadString(u"opt_fx_rollvariants", u"1");
  d.RollVariants = variants == u"1";
  RandomRollVariants = variants == u"3";
  d.RollUseBackColor = m.ReadString(u"opt_fx_rollusebackcolor", u"0") == u"1";
  d.Roll3D = m.ReadString(u"opt_fx_roll3d", u"0") == u"1";
  d.RollCurving = Single(m.ReadFloat(u"opt_fx_rollcurving", 0.125));
  d.FlipCurving = Single(m.ReadFloat(u"opt_fx_flipcurving", 0.5));
  d.FlipCenter = m.ReadString(u"opt_fx_flipcenter", u"0") == u"1";
  d.FlipSmooth = m.ReadString(u"opt_fx_flipsmooth", u"1") == u"1";
  d.SwapDepth = Single(m.ReadFloat(u"opt_fx_swapdepth", 4));
  d.SwapWidth = Single(m.ReadFloat(u"opt_fx_swapwidth", 1));
  d.SwapMaxAngle = Single(m.ReadFloat(u"opt_fx_swapmaxangle", 60));
  d.RollBackColor = d.RollUseBackColor ? ReadWinColor(m, u"opt_fx_rollbackcolor", TBgr{}) : TBgr{};
  d.MosaicDX = m.ReadInteger(u"opt_fx_mosaic_dx", 1);
  d.MosaicDY = m.ReadInteger(u"opt_fx_mosaic_dy", 1);
  d.MosaicSC = m.ReadInteger(u"opt_fx_mosaic_sc", 0);
  d.CenterX = m.ReadInteger(u"opt_fx_center_x", 50);
  d.CenterY = m.ReadInteger(u"opt_fx_center_y", 50);
  int32_t customCount = m.ReadInteger(u"opt_fx_custom_count", 0);

  EnabledCount = 0;
  for (int n = 1; n <= kEffectGroups; ++n) {
    TEffGroup &g = Groups[n - 1];
    g.Text = m.ReadString(u"opt_fx_eff" + Num(n));
    g.Count = static_cast<int32_t>(g.Text.size());
    g.Types = 0;
    for (char16_t c : g.Text) g.Types |= static_cast<uint16_t>(1u << (EffectTypeOfChar(c) - 1));
    if (g.Types != 0) EnabledGroups[EnabledCount++] = n - 1;
  }

  // The custom transitions the nineteenth group names, joined by "|" in ascending order.
  std::set<int32_t> marked;
  UStringView list = Groups[18].Text;
  size_t pos = 0;
  while (pos <= list.size()) {
    while (pos < list.size() && (list[pos] == u' ' || list[pos] == u'\t')) ++pos;
    size_t comma = list.find(u',', pos);
    int32_t v;
    if (iniparse::ParseInteger(list.substr(pos, comma == UStringView::npos ? UStringView::npos : comma - pos), v) &&
        v >= 0 && v < customCount)
      marked.insert(v);
    if (comma == UStringView::npos) break;
    pos = comma + 1;
  }
  d.Custom.clear();
  bool first = true;
  for (int32_t i : marked) {
    UString value = m.ReadString(u"opt_fx_custom" + Num(i));
    if (!first || !value.empty()) {
      if (!first) d.Custom += u'|';
      d.Custom += value;
      first = false;
    }
  }

  if (EnabledCount == 0) {
    EffectsEnabled = false;
    DefaultEffectTime = 0;
    return;
  }
  ShuffleEnabled();
}

// ---------------------------------------------------------------------------------------
// Transitions

std::pair<int32_t, int32_t> TKelSource::PickRandomEffect(int32_t) {
  if (!EffectsEnabled || EnabledCount == 0) return {0, 0};
  int32_t k = PickCounter % EnabledCount;
  PickCounter = PickCounter == INT32_MAX ? 0 : PickCounter + 1;
  if (k == 0) ShuffleEnabled();
  int32_t cls = EnabledGroups[k];
  const TEffGroup &g = Groups[cls];
  int32_t c = g.Count;
  int32_t b = Random(c);
  if (((b % 2) == 0) != ParityToggle) {
    ++b;
    if (b == c) b = 0;
  }
  ParityToggle = !ParityToggle;
  return {cls, EffectTypeOfChar(g.Text[b])};
}

TSlideEffect TKelSource::ComputeSlideEffect(int32_t i) {
  TSlideEffect e;
  e.time = DefaultEffectTime;
  e.params = DefaultEffect;
  if (SlideCount <= 0) return TSlideEffect{};
  if (i >= SlideCount) i %= SlideCount;
  if (i < 0) i = 0;
  if (RandomRollVariants) e.params.RollVariants = (Random(1000) > 500) != ParityToggle;

  const TIniSection *s = PositionSection(i);
  bool personal = s && s->ReadBool(u"UsePersonal", false) && s->ReadBool(u"Pers_Effect", false);
  bool useSmoothline = s && s->ReadBool(u"EffectUseSmoothline", false);
  bool personalParams = false;
  if (!personal) {
    std::tie(e.effectClass, e.type) = PickRandomEffect(i);
  } else {
    int32_t cls = s->ReadInteger(u"Effect_Class", 0);
    if (cls == -1) {
      std::tie(e.effectClass, e.type) = PickRandomEffect(i);
      if (e.effectClass == 0) return TSlideEffect{0, 0, e.params, 0};
      e.time = s->ReadInteger(u"EffectTime", 0);
    } else if (cls == 0) {
      return TSlideEffect{0, 0, e.params, 0};
    } else if (cls == 18) {
      e.effectClass = 18;
      e.type = 0;
      e.params.Custom = MainSection->ReadString(u"opt_fx_custom" + s->ReadString(u"Effect_Type"));
      e.time = s->ReadInteger(u"EffectTime", 0);
      personalParams = true;
    } else {
      e.effectClass = cls;
      UString type = s->ReadString(u"Effect_Type");
      e.type = type.empty() ? 1 : EffectTypeOfChar(type[0]);
      e.time = s->ReadInteger(u"EffectTime", 0);
      personalParams = true;
    }
  }
  if (e.effectClass == 0) return e;
  TEffectParams &p = e.params;
  if (useSmoothline) p.Smoothline = Single(s->ReadInteger(u"EffectSmoothline", 0) / 1000.0);
  if (personalParams) {
    p.RollVariants = s->ReadString(u"EffectRollVariants") == u"1";
    p.RollDiameter = Single(s->ReadInteger(u"EffectRollDiameter", 0) / 1000.0);
    p.Roll3D = s->ReadBool(u"EffectRoll3D", p.Roll3D);
    p.RollCurving = Single(s->ReadFloat(u"EffectRollCurving", p.RollCurving));
    p.FlipCenter = s->ReadBool(u"EffectFlipCenter", p.FlipCenter);
    p.FlipCurving = Single(s->ReadFloat(u"EffectFlipCurving", p.FlipCurving));
    p.FlipSmooth = s->ReadBool(u"EffectFlipSmooth", p.FlipSmooth);
    p.SwapDepth = Single(s->ReadFloat(u"EffectSwapDepth", p.SwapDepth));
    p.SwapWidth = Single(s->ReadFloat(u"EffectSwapWidth", p.SwapWidth));
    p.SwapMaxAngle = Single(s->ReadFloat(u"EffectSwapMaxAngle", p.SwapMaxAngle));
    p.RollUseBackColor = s->ReadBool(u"EffectRollUseBackColor", p.RollUseBackColor);
    if (p.RollUseBackColor) p.RollBackColor = ReadWinColor(*s, u"EffectRollBackColor", TBgr{});
    p.MosaicDX = s->ReadInteger(u"EffectMosaicDX", p.MosaicDX);
    p.MosaicDY = s->ReadInteger(u"EffectMosaicDY", p.MosaicDY);
    p.MosaicSC = s->ReadInteger(u"EffectMosaicSC", p.MosaicSC);
    p.CenterX = s->ReadInteger(u"EffectCenterX", p.CenterX);
    p.CenterY = s->ReadInteger(u"EffectCenterY", p.CenterY);
    int32_t broom = s->ReadInteger(u"EffectBroomOffset", static_cast<int32_t>(std::lrint(p.BroomOffset * 100.0)));
    p.BroomOffset = Single(broom / 100.0);
  }
  p.Seed = Random(4096) * 4096 + Random(4096);
  return e;
}

TSlideEffect TKelSource::GetSlideEffect(int32_t i) { return Effect(i); }

const TSlideEffect &TKelSource::Effect(int32_t i) {
  if (SlideCount <= 0) return fLatest = TSlideEffect{};
  if (i < 0) i = 0;
  // The time line asks position after position: the newest answer is looked at first.
  if (!fRemembered.empty() && fRemembered.rbegin()->first >= i) {
    auto it = fRemembered.rbegin()->first == i ? std::prev(fRemembered.end()) : fRemembered.find(i);
    if (it != fRemembered.end()) return it->second;
  }
  TSlideEffect e = ComputeSlideEffect(i);
  // Without the random pool a cut draws nothing at random: asked again, the rules give the
  // same answer, so it need not be remembered (a show of many plain slides keeps no copy
  // of each).
  if (!EffectsEnabled && e.effectClass == 0) return fLatest = std::move(e);
  // A transition that lasts no time is a cut: drawing it would divide by its duration.
  if (e.effectClass != 0 && !(e.time > 0)) e = TSlideEffect{0, 0, e.params, 0};
  if (i >= SlideCount) {
    // The time line was laid out with the first pass's answer for this slide: a later pass
    // may pick another transition, but not a cut where the time line has a transition or
    // the other way round.
    const TSlideEffect &first = Effect(i % SlideCount);
    if ((e.effectClass != 0) != (first.effectClass != 0)) e = first;
  }
  if (fRemembered.size() >= 4096)
    for (int k = 0; k < 2048; ++k) fSpareNodes.push_back(fRemembered.extract(fRemembered.begin()));
  const auto hint = fRemembered.empty() || fRemembered.rbegin()->first < i ? fRemembered.end() : fRemembered.lower_bound(i);
  if (fSpareNodes.empty()) return fRemembered.emplace_hint(hint, i, std::move(e))->second;
  auto node = std::move(fSpareNodes.back());
  fSpareNodes.pop_back();
  node.key() = i;
  node.mapped() = std::move(e);
  return fRemembered.insert(hint, std::move(node))->second;
}

double TKelSource::GetEffectTime(int32_t i) {
  if (i >= SlideCount && RepeatMode != TRepeatMode::Repeat) return 0;
  // Without the random pool a slide without a section of its own is a cut: nothing to pick
  // or remember (a show of many such slides lays out its time line without a transition
  // record for each).
  if (!EffectsEnabled && SlideCount > 0 && !PositionSection(i < 0 ? 0 : i % SlideCount)) return 0;
  const TSlideEffect &e = Effect(i);
  return e.effectClass == 0 ? 0 : e.time;
}

int32_t TKelSource::EndAction(int32_t i) const {
  if (SlideCount > 0 && i >= SlideCount) i %= SlideCount;
  const TIniSection *s = i >= 0 ? SlideSection(i) : nullptr;
  int32_t fallback = ManualShow ? 0 : -1;
  if (s && s->ReadBool(u"UsePersonal", false)) {
    int choice = s->ReadChoice(u"Pers_EndAction", {u"pause", u"loop", u""}, -1);
    return choice == 2 ? fallback : choice;
  }
  return fallback;
}

bool TKelSource::GetEndAction(int32_t i, double &loopTime) const {
  int32_t action = EndAction(i);
  if (action == 1 && SlideCount > 0) {
    const TSlideInfo &info = Slides[static_cast<size_t>(((i % SlideCount) + SlideCount) % SlideCount)];
    loopTime = info.End - info.Start - info.EffectTime;
  }
  return action == 0 || action == 1;
}

bool TKelSource::GetRunApp(int32_t i, UString &fileName) const {
  if (SlideCount > 0 && i >= SlideCount) i %= SlideCount;
  const TIniSection *s = i >= 0 ? SlideSection(i) : nullptr;
  if (!s || !s->ReadBool(u"UsePersonal", false) || !s->ReadBool(u"Pers_RunApp", false)) return false;
  UString name = s->ReadString(u"RunAppFN");
  if (name.empty()) return false;
  fileName = std::move(name);
  return true;
}

// ---------------------------------------------------------------------------------------
// Slide order

namespace {

// The number a lower-case name holds after `prefix`, written as Num writes a positive number
// (no sign, no leading zero); -1 for any other name.
int64_t NumberAfter(UStringView lower, UStringView prefix) {
  if (lower.size() <= prefix.size() || lower.size() > prefix.size() + 18 || !lower.starts_with(prefix)) return -1;
  const UStringView digits = lower.substr(prefix.size());
  if (digits[0] == u'0') return -1;
  int64_t v = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// SlideSection for the positions 0..count-1. The sections named "Slide<n>" are gathered in
// one pass over the text, so a show of many slides but few sections is not searched by
// name once for every position.
std::vector<const TIniSection *> PositionSections(const TIniStorage &storage, int32_t count) {
  std::vector<const TIniSection *> sections(static_cast<size_t>(std::max(count, 0)), nullptr);
  std::unordered_map<int64_t, const TIniSection *> byNumber;
  for (const TCommonIniItem *c = storage.FirstChild(); c; c = c->Next()) {
    if (c->Kind() != TIniItemKind::Section) continue;
    const auto *section = static_cast<const TIniSection *>(c);
    const int64_t n = NumberAfter(LowerCase(section->Name()), u"slide");
    // Of two sections of one name, the one a look-up finds.
    if (n > 0 && storage.FindSection(section->Name()) == section) byNumber[n] = section;
  }
  const TIniSection *main = storage.FindSection(u"main");
  const UString path = main ? main->ReadString(u"ProjectFilePath") : UString();
  std::vector<int32_t> order;
  if (!path.empty() && count > 0)
    order = TSlideRandomList::SlidesAt(path, count, std::clamp(main->ReadInteger(u"opt_slidescount", 0), 0, kMaxSlideCount),
                                       main->ReadBool(u"opt_random", false));
  if (byNumber.empty()) return sections;
  for (size_t i = 0; i < sections.size(); ++i) {
    const int64_t slide = order.empty() ? static_cast<int64_t>(i) : order[i];
    if (auto it = byNumber.find(slide + 1); it != byNumber.end()) sections[i] = it->second;
  }
  return sections;
}

} // namespace

const TIniSection *TKelSource::PositionSection(int32_t i) {
  if (!fBuilding) return SlideSection(i);
  // Made at the first ask, where SlideSection would first make the show's order list.
  if (!fBuildSections) fBuildSections = PositionSections(*Storage, SlideCount);
  return i >= 0 && static_cast<size_t>(i) < fBuildSections->size() ? (*fBuildSections)[static_cast<size_t>(i)]
                                                                    : SlideSection(i);
}

TIniSection *TKelSource::SlideSection(const TIniStorage &storage, int32_t i) {
  if (i < 0) return nullptr;
  const TIniSection *main = storage.FindSection(u"main");
  UString path = main ? main->ReadString(u"ProjectFilePath") : UString();
  int32_t slide = i;
  if (!path.empty()) {
    int32_t count = main->ReadInteger(u"opt_slidescount", 0);
    slide = TSlideRandomList::SlideAt(path, i, std::clamp(count, 0, kMaxSlideCount), main->ReadBool(u"opt_random", false));
  }
  return storage.FindSection(u"Slide" + Num(static_cast<int64_t>(slide) + 1));
}

namespace {
std::mutex gOrderLock;
std::map<UString, std::vector<TSlideRandomList::TEntry>> gOrders;
std::deque<UString> gOrderAge; // oldest first
// A process keeps the order of this many shows; opening more forgets the oldest, so a
// player that runs show after show cannot grow without end.
constexpr size_t kMaxOrderLists = 64;
using TEntry = TSlideRandomList::TEntry;

// The order list of a show, made when first asked for. Under gOrderLock.
std::vector<TEntry> &OrderList(const UString &projectPath, int32_t slideCount, bool random) {
  auto it = gOrders.find(projectPath);
  if (it == gOrders.end()) {
    std::vector<TEntry> list(static_cast<size_t>(std::max(slideCount, 0)));
    for (size_t k = 0; k < list.size(); ++k) list[k] = {static_cast<int32_t>(k), 0};
    if (random) {
      RandomSeedFromEnvironment();
      for (auto &e : list) e.key = Random(1000000);
      std::stable_sort(list.begin(), list.end(), [](const TEntry &a, const TEntry &b) { return a.key < b.key; });
    }
    if (gOrders.size() >= kMaxOrderLists) {
      gOrders.erase(gOrderAge.front());
      gOrderAge.pop_front();
    }
    it = gOrders.emplace(projectPath, std::move(list)).first;
    gOrderAge.push_back(projectPath);
  }
  return it->second;
}

int32_t SlideOf(std::vector<TEntry> &list, int32_t i) {
  if (i < 0) return i;
  if (static_cast<size_t>(i) >= list.size()) {
    if (i >= kMaxSlideCount * 2) return i; // far beyond any show: maps to itself unstored
    for (int32_t k = static_cast<int32_t>(list.size()); k <= i; ++k) list.push_back({k, 0});
  }
  return list[static_cast<size_t>(i)].slide;
}
} // namespace

int32_t TSlideRandomList::SlideAt(const UString &projectPath, int32_t i, int32_t slideCount, bool random) {
  std::lock_guard lock(gOrderLock);
  return SlideOf(OrderList(projectPath, slideCount, random), i);
}

std::vector<int32_t> TSlideRandomList::SlidesAt(const UString &projectPath, int32_t count, int32_t slideCount,
                                                bool random) {
  std::lock_guard lock(gOrderLock);
  auto &list = OrderList(projectPath, slideCount, random);
  std::vector<int32_t> slides(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) slides[static_cast<size_t>(i)] = SlideOf(list, i);
  return slides;
}

size_t TSlideRandomList::ListCount() {
  std::lock_guard lock(gOrderLock);
  return gOrders.size();
}

void TSlideRandomList::Clear() {
  std::lock_guard lock(gOrderLock);
  gOrders.clear();
  gOrderAge.clear();
}

// ---------------------------------------------------------------------------------------
// Time line

void TKelSource::BuildTimeline() {
  // The synchronisation points the text holds, by slide number; the other slides read 0.
  // Gathered in one pass over [Main] rather than looked up by name for every slide.
  std::vector<std::pair<int64_t, int32_t>> points;
  for (const TCommonIniItem *c = MainSection->FirstChild(); c; c = c->Next()) {
    if (c->Kind() != TIniItemKind::Ident) continue;
    const auto *ident = static_cast<const TIniIdent *>(c);
    const int64_t n = NumberAfter(LowerCase(ident->Key()), u"opt_synchpos");
    // Of two lines of one key, the one a look-up finds.
    if (n >= 1 && n <= SlideCount && MainSection->FindKey(ident->Key()) == ident)
      points.emplace_back(n, MainSection->ReadInteger(ident->Key(), 0));
  }
  std::sort(points.begin(), points.end());
  struct TBuilding {
    TKelSource &source;
    explicit TBuilding(TKelSource &s) : source(s) { source.fBuilding = true; }
    ~TBuilding() {
      source.fBuilding = false;
      source.fBuildSections.reset();
    }
  } building(*this);

  size_t nextPoint = 0;
  double previous = 0, nextEffectTime = 0;
  TotalTime = 0;
  for (int32_t i = 0; i < SlideCount; ++i) {
    const int64_t n = int64_t{i} + 1;
    while (nextPoint < points.size() && points[nextPoint].first < n) ++nextPoint;
    const double p = nextPoint < points.size() && points[nextPoint].first == n ? points[nextPoint].second : 0;
    if (p < previous) throw EIncorrectTime();
    TSlideInfo &info = Slides[static_cast<size_t>(i)];
    // The transition into this slide was asked for as the previous slide's next one.
    info.EffectTime = i == 0 ? GetEffectTime(0) : nextEffectTime;
    nextEffectTime = GetEffectTime(i + 1);
    info.NextEffectTime = nextEffectTime;
    info.Start = previous;
    info.End = p;
    if (info.EffectTime > info.End - info.Start) info.EffectTime = info.End - info.Start;
    info.EndWithNext = p + info.NextEffectTime;
    TotalTime = p;
    const TIniSection *s = PositionSection(i);
    info.SlideIdent.clear();
    if (s) {
      info.SlideIdent = s->ReadString(u"slideid");
      if (info.SlideIdent.empty()) info.SlideIdent = IdentFromPicture(s->ReadString(u"picture"));
    }
    previous = p;
  }
}

TPositionTimes TKelSource::GetSlideInfo(int32_t n) const {
  TPositionTimes r;
  if (n >= 0) {
    if (SlideCount <= 0) return r;
    r.pass = n / SlideCount;
    r.info = Slides[static_cast<size_t>(n % SlideCount)];
    double shift = r.pass * TotalTime;
    if (shift > 0) {
      r.info.Start += shift;
      r.info.End += shift;
      r.info.EndWithNext += shift;
    }
    return r;
  }
  r.pass = -1;
  if (n == -1) {
    r.info.Start = kBeforeShowStart;
    r.info.End = 0;
    r.info.NextEffectTime = SlideCount > 0 ? Slides[0].EffectTime : 0;
    r.info.EndWithNext = r.info.NextEffectTime;
  } else {
    r.info.Start = kFarBeforeShowStart;
    r.info.End = kBeforeShowStart;
    r.info.EndWithNext = r.info.End;
  }
  return r;
}

int32_t TKelSource::FindSlide(double t) const {
  int32_t first = -1;
  if (SlideCount > 0 && TotalTime > 0 && t > TotalTime) {
    // Skip the passes that end before t (the last slide of the previous pass may still
    // end exactly at t).
    double pass = std::floor(std::min(t, 1e12) / TotalTime);
    first = static_cast<int32_t>(std::clamp((pass - 1) * SlideCount, -1.0, double(INT32_MAX - 4 * int64_t{SlideCount} - 4)));
  }
  // Without a positive total time later passes repeat the first one exactly.
  const int32_t last = TotalTime > 0 ? first + 3 * std::max(SlideCount, 0) + 2 : SlideCount - 1;
  // The first position from `first` to `last` whose times hold t, else the last that starts
  // at or before t.
  auto times = [this](int32_t n) { return GetSlideInfo(n).info; };
  int32_t found = -1;
  int32_t n = first;
  if (n < 0) {
    const TSlideInfo info = times(n);
    if (info.Start <= t && t <= info.End) return n;
    if (info.Start <= t) found = n;
    if (SlideCount <= 0) return found;
    n = 0;
  }
  // Within a pass neither Start nor End goes down from one position to the next (the time
  // line only runs forwards), so each pass is searched by halving, not position by position.
  while (n <= last) {
    const auto passEnd = static_cast<int32_t>(std::min<int64_t>(last, (int64_t{n} / SlideCount + 1) * SlideCount - 1));
    int32_t lo = n, hi = passEnd + 1; // the first that ends at or after t
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (t <= times(mid).End) hi = mid;
      else lo = mid + 1;
    }
    if (lo <= passEnd && times(lo).Start <= t) return lo;
    lo = n - 1, hi = passEnd; // the last that starts at or before t
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo + 1) / 2;
      if (times(mid).Start <= t) lo = mid;
      else hi = mid - 1;
    }
    if (lo >= n) found = lo;
    n = passEnd + 1;
  }
  return found;
}

// ---------------------------------------------------------------------------------------
// Slide timing at load

TSlideLoadTiming SlideTimingAtLoad(const TIniSection *main, const TIniSection *slide, int32_t k, int32_t slideCount,
                                   double effectTime, double nextEffectTime) {
  auto point = [&](int64_t n, double def) {
    return main ? static_cast<double>(main->ReadInteger(u"opt_synchpos" + Num(n), static_cast<int32_t>(def))) : def;
  };
  TSlideInfo t;
  t.Start = k < 1 || k > slideCount ? 0 : point(k, 0);
  t.End = k < slideCount ? point(static_cast<int64_t>(k) + 1, std::nearbyint(t.Start)) : t.Start;
  t.EffectTime = effectTime;
  t.NextEffectTime = nextEffectTime;
  t.EndWithNext = t.End + t.NextEffectTime;
  TSlideLoadTiming r{t, t, 0};
  int32_t mode = slide ? slide->ReadInteger(u"ScaleMode", 0) : 0;
  if (mode != 1 && mode != 2) return r;
  double D = std::nearbyint(t.End - t.Start), N = std::nearbyint(nextEffectTime);
  int32_t designed[3] = {0, 0, 0};
  int got = slide->ReadIntegerList(u"ScaleTimes", designed, 3);
  if (got < 0) {
    // Items before the bad one count; the rest are 0.
    for (int j = ~got; j < 3; ++j) designed[j] = 0;
  }
  double num = mode == 2 ? D : D + N;
  double den = mode == 2 ? designed[0] : static_cast<double>(designed[0]) + designed[2];
  if (den == 0) return r;
  double s = num / den;
  // Only a positive scale re-bases: the designed times stand in while loading only then,
  // so a slide never keeps times that run backwards.
  if (!(s > 0) || !std::isfinite(s)) return r;
  r.scale = s;
  r.designed.End = t.Start + designed[0];
  r.designed.EffectTime = designed[1];
  r.designed.NextEffectTime = designed[2];
  r.designed.EndWithNext = r.designed.End + r.designed.NextEffectTime;
  return r;
}

} // namespace kel
