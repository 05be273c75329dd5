/*
 * Turns a show's INI storage into two composite sound descriptions: the music, built from tracks
 * of items, and the comment, built from a narration plus the sound of videos. The constructor
 * computes each slide's start time and maps GUIDs from LinkedAudio texts to slide indices. Layout
 * walks the music object and sorts its items into tracks. LayoutComment places the narration and
 * the extra items that SlideExtraItems collects from a slide's video objects. LayoutTrack lays
 * each track's items end to end, with cross-fades and pauses, and pins items that are linked to a
 * slide to that slide's start. Every number read passes through Sane, so it is finite and bounded.
 */
#include "audio/music_options_reader.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/kel_source.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// The window end a slide gets when it has no numbered end.
constexpr double kNoWindowEnd = 2147483647.0;
// opt_fx_eff<n> keys looked at, at most.
constexpr int kMaxEffectKeys = 1000;

UString Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// NaN and infinities become 0, and every other value is clamped to ±kCompositeMaxMs.
double Sane(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCompositeMaxMs, kCompositeMaxMs);
}

double F(const TCommonIniSection &s, UStringView key, double def = 0) { return Sane(s.ReadFloat(key, def)); }

bool IsType(const TIniObject &o, UStringView type) { return SameText(o.Type(), type); }

// Calls `visit` for every object below `root` in document order; `visit` returns whether to
// look inside the object. Iterative, so a deeply nested text cannot exhaust the stack.
template <class F> void WalkObjects(const TCommonIniSection &root, F visit) {
  // Each stack entry is the next sibling still to visit at its depth. The top is advanced before
  // the visit, so a pushed child runs before the rest of its siblings, which keeps document order.
  std::vector<const TIniObject *> stack;
  if (const TIniObject *first = root.FirstObject()) stack.push_back(first);
  while (!stack.empty()) {
    const TIniObject *o = stack.back();
    stack.back() = o->NextSibling();
    if (!stack.back()) stack.pop_back();
    if (visit(*o))
      if (const TIniObject *child = o->FirstObject()) stack.push_back(child);
  }
}

// "position:gain,position:gain,…": positions in samples at 44 100 Hz into the file, gains
// in 16.16 fixed point.
TVolumeParams ParseVolumeParams(UStringView text, double startTime) {
  TVolumeParams e;
  size_t at = 0;
  double previous = 0;
  // The `<=` lets the piece after the last comma be parsed. Pieces without a colon or with an
  // unparsable number are skipped.
  while (at <= text.size()) {
    size_t comma = text.find(u',', at);
    if (comma == UStringView::npos) comma = text.size();
    const UStringView pair = text.substr(at, comma - at);
    at = comma + 1;
    const size_t colon = pair.find(u':');
    if (colon == UStringView::npos) continue;
    double position = 0, gain = 0;
    if (!iniparse::ParseFloat(pair.substr(0, colon), position) ||
        !iniparse::ParseFloat(pair.substr(colon + 1), gain))
      continue;
    // Example: position 88,200 with startTime 500 gives 2000 − 500 = 1500 ms, and gain 32,768
    // gives level 500.
    double time = Sane(std::nearbyint(Sane(position) / 44100.0 * 1000.0) - startTime);
    const double level = std::clamp(std::nearbyint(Sane(gain) / 65536.0 * 1000.0), 0.0, kCompositeMaxLevel);
    // Points must rise strictly, so a time at or before the previous one becomes previous + 1.
    if (!e.Points.empty() && time <= previous) time = previous + 1;
    e.Points.push_back({time, level});
    previous = time;
  }
  return e;
}

// Envelope A: fades and volume of a piece of length `duration`.
void AddFadeEnvelope(TVolumeParamsList &list, double fadeIn, double fadeOut, double level, double duration) {
  // No envelope is added when there are no fades and the level is the full 1000.
  if (!(fadeIn > 0 || fadeOut > 0 || level != 1000)) return;
  TVolumeParams e;
  if (fadeIn > 0) {
    e.Points.push_back({0, 0});
    e.Points.push_back({fadeIn, level});
  }
  if (fadeOut > 0) {
    e.Points.push_back({duration - fadeOut, level});
    e.Points.push_back({duration, 0});
  }
  // A flat level line is added only when there are no fade points to carry the level.
  if (level != 1000 && e.Points.empty()) {
    e.Points.push_back({0, level});
    e.Points.push_back({duration, level});
  }
  list.Envelopes.push_back(std::move(e));
}

void AddVolumeCurve(TVolumeParamsList &list, const TIniObject &o, double startTime) {
  const UString text = o.ReadString(u"VolumeParams");
  if (text.empty()) return;
  TVolumeParams e = ParseVolumeParams(text, startTime);
  if (!e.Points.empty()) list.Envelopes.push_back(std::move(e));
}

// The GUIDs of a "LinkedAudio" text (separated by commas, semicolons or blanks).
std::vector<UString> SplitGuids(UStringView text) {
  std::vector<UString> out;
  UString cur;
  for (char16_t c : text) {
    // Runs of separators produce no empty GUIDs.
    if (c == u',' || c == u';' || c == u' ' || c == u'\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// The clip blocks of the show ("videoclip" blocks of the object VideoBoss in "Main").
const TIniObject *FindClipBlock(const TIniStorage &storage, UStringView guid) {
  if (guid.empty()) return nullptr;
  const TIniSection *main = storage.FindSection(u"Main");
  if (!main) return nullptr;
  for (const TIniObject *o = main->FirstObject(); o; o = o->NextSibling()) {
    if (!SameText(o->Name(), u"VideoBoss")) continue;
    for (const TIniObject *c = o->FirstObject(); c; c = c->NextSibling())
      if (LowerCase(c->Type()) == u"videoclip" && c->ReadString(u"ClipGUID") == guid) return c;
  }
  return nullptr;
}

// Transitions count as off without Main, when opt_fx_enable is false, or when none of the keys
// opt_fx_eff1, opt_fx_eff2 and so on has a value. The scan stops at the first key that is missing.
bool TransitionsOff(const TIniSection *main) {
  if (!main) return true;
  if (!main->ReadBool(u"opt_fx_enable", true)) return true;
  for (int n = 1; n <= kMaxEffectKeys; ++n) {
    const TIniIdent *key = main->FindKey(u"opt_fx_eff" + Num(n));
    if (!key) break;
    if (!key->Value().empty()) return false;
  }
  return true;
}

// The duration of the transition into the slide of section "slide<n>".
double TransitionInto(const TIniStorage &storage, int64_t n) {
  const TIniSection *s = storage.FindSection(u"slide" + Num(n));
  if (!s) return 0;
  const TIniSection *main = storage.FindSection(u"Main");
  const bool off = TransitionsOff(main);
  // A slide with its own effect uses its EffectTime, or 0 when Effect_Class is 0, or -1 when
  // transitions are off. Any other slide uses Main's opt_fx_time.
  if (s->ReadBool(u"Pers_Effect", false)) {
    if (s->ReadInteger(u"Effect_Class", 0) == 0) return 0;
    return off ? -1 : F(*s, u"EffectTime");
  }
  return off || !main ? 0 : F(*main, u"opt_fx_time");
}

} // namespace

bool IsEmptySoundName(UStringView name) { return name.empty() || name == u"error"; }

double ClipStartTime(const TIniStorage &storage, UStringView guid) {
  const TIniSection *main = storage.FindSection(u"Main");
  const int32_t count = main ? std::clamp(main->ReadInteger(u"opt_slidescount", 0), 0, kMaxSlideCount) : 0;
  for (int32_t n = 1; n <= count; ++n) {
    const TIniSection *s = storage.FindSection(u"Slide" + Num(n));
    if (!s) continue;
    bool found = false;
    // Skips keypoint subtrees and stops descending once a match is found. An empty guid matches
    // any video.
    WalkObjects(*s, [&](const TIniObject &o) {
      if (found || IsType(o, u"keypoint")) return false;
      if ((IsType(o, u"video") || IsType(o, u"videomask")) && (guid.empty() || o.ReadString(u"ClipGUID") == guid))
        found = true;
      return !found;
    });
    // Slide 1 starts at 0 and slide n starts at opt_synchpos(n−1). The function returns -1 when no
    // slide shows the clip.
    if (found) return n == 1 ? 0 : F(*main, u"opt_synchpos" + Num(n - 1));
  }
  return -1;
}

std::vector<TExtraMusicItem> SlideExtraItems(const TIniStorage &storage, const TCommonIniSection &slide,
                                             const TVideoLengthProbe &videoLength) {
  std::vector<TExtraMusicItem> out;
  const TIniSection *main = storage.FindSection(u"Main");
  // The slide's number from its section's name ("Slide12"); without one it has no window
  // start.
  const UStringView name = slide.Name();
  int64_t n = 0;
  // Every character after the fifth must be a digit, so "Slide12" gives 12 and "Slide" is not
  // numbered. The number is capped at 10⁹.
  bool numbered = name.size() > 5;
  for (size_t i = 5; i < name.size() && numbered; ++i) {
    if (name[i] < u'0' || name[i] > u'9') numbered = false;
    else n = std::min<int64_t>(n * 10 + (name[i] - u'0'), 1000000000);
  }
  double start = 0, end = kNoWindowEnd;
  if (numbered && main) {
    start = n > 1 ? F(*main, u"opt_synchpos" + Num(n - 1)) : 0;
    end = F(*main, u"opt_synchpos" + Num(n), kNoWindowEnd);
  }
  // In 64 bits: the default end plus a transition must not wrap.
  const double length = end - start + (numbered ? TransitionInto(storage, n + 1) : 0);

  // Each clip GUID yields at most one item per slide.
  std::set<UString> taken;
  WalkObjects(slide, [&](const TIniObject &o) {
    if (IsType(o, u"keypoint")) return false;
    // The walk looks inside objects that are not videos but never inside a video object.
    if (!IsType(o, u"video") && !IsType(o, u"mainvideo")) return true;
    TExtraMusicItem item;
    bool loadFromDisk = false;
    const UString guid = o.ReadString(u"ClipGUID");
    // No positive duration: the sound runs from where the picture starts to the file's end,
    // so picture and sound end together.
    const auto toEnd = [&](double begin, bool ownFile) {
      // Without a length probe, the file length counts as 0.
      const double file = videoLength ? Sane(videoLength(item.FileName, loadFromDisk)) : 0;
      // A video with a file of its own starts from the file's start when its start lies
      // outside the file.
      if (ownFile && !(begin >= 0 && begin <= file)) begin = 0;
      // Example: a 10,000 ms file with begin 2500 leaves 7500 ms. A negative begin counts as 0.
      return std::max(0.0, file - std::max(0.0, begin));
    };
    if (const TIniObject *clip = FindClipBlock(storage, guid)) {
      // Muted clips and clips played at another speed give no sound.
      if (clip->ReadBool(u"Mute", false) || F(*clip, u"FPSMultiplier", 1) != 1) return false;
      // A clip whose first showing lies before this slide's start is skipped, and so is a clip
      // that no slide shows (-1).
      if (ClipStartTime(storage, guid) < start || taken.count(guid)) return false;
      taken.insert(guid);
      item.FileName = clip->ReadString(u"FileName");
      loadFromDisk = clip->ReadBool(u"LoadFromDisk", false);
      if (item.FileName.empty()) return false;
      item.Start = static_cast<int64_t>(F(*clip, u"StartKELTime"));
      const double begin = F(*clip, u"StartVideoTime");
      item.Begin = static_cast<int64_t>(begin);
      const double duration = F(*clip, u"Duration");
      // A clip's duration is not cut to the slide window.
      item.Duration = static_cast<int64_t>(duration > 0 ? duration : toEnd(begin, false));
    } else {
      if (o.ReadBool(u"Mute", false) || F(o, u"FPSMultiplier", 1) != 1) return false;
      item.FileName = o.ReadString(u"FileName");
      loadFromDisk = o.ReadBool(u"LoadFromDisk", false);
      if (item.FileName.empty()) return false;
      item.Start = static_cast<int64_t>(F(o, u"StartKELTime"));
      const double begin = F(o, u"StartVideoTime");
      item.Begin = static_cast<int64_t>(begin);
      double duration = F(o, u"Duration");
      if (!(duration > 0)) duration = toEnd(begin, true);
      // Cut to the rest of the window. Example: length 8000 and Start 3000 cut a 10,000 ms
      // duration to 5000.
      item.Duration = static_cast<int64_t>(std::min(length - static_cast<double>(item.Start), duration));
    }
    // This is the prefix that OpenShowSoundStream treats as a path on disk.
    if (loadFromDisk) item.FileName = u"LoadFromDisk:" + item.FileName;
    out.push_back(std::move(item));
    return false;
  });
  return out;
}

// ---- TMusicOptionsReader ----

TMusicOptionsReader::TMusicOptionsReader(const TIniStorage &storage) {
  const TIniSection *main = storage.FindSection(u"Main");
  const int32_t count = main ? std::clamp(main->ReadInteger(u"opt_slidescount", 0), 0, kMaxSlideCount) : 0;
  // Slide 0 starts at 0. The running maximum keeps the starts non-decreasing: sync positions 5000
  // then 3000 give starts 0, 5000, 5000.
  fSlideStarts.assign(static_cast<size_t>(count), 0);
  double running = 0;
  for (int32_t i = 1; i < count; ++i) {
    running = std::max(running, static_cast<double>(main->ReadInteger(u"opt_synchpos" + Num(i), 0)));
    fSlideStarts[static_cast<size_t>(i)] = running;
  }
  // Slide indices here are zero-based, the same as in fSlideStarts.
  for (int32_t i = 0; i < count; ++i)
    if (const TIniSection *s = TKelSource::SlideSection(storage, i))
      for (UString &guid : SplitGuids(s->ReadString(u"LinkedAudio"))) fLinkedSlides.emplace(std::move(guid), i);
}

UString TMusicOptionsReader::MusicDescriptor() const { return Music.Write(); }
UString TMusicOptionsReader::CommentDescriptor() const { return Comment.Write(); }

// Resets every output, so Layout can be called again on the same reader.
void TMusicOptionsReader::Layout(const TIniObject *music, const std::vector<TExtraMusicItem> &extras) {
  Music = TCompositeParams();
  MusicDuration = 0;
  Comment = TCompositeParams();
  CommentDuration = 0;
  Repeat = false;
  bool metComment = false;
  std::vector<std::vector<TItemRef>> tracks(1); // [0]: items directly in the music object
  if (music) {
    // Walk the children with the track each belongs to; muted tracks are skipped whole.
    struct TFrame {
      const TIniObject *next;
      size_t track;
    };
    std::vector<TFrame> stack;
    if (const TIniObject *first = music->FirstObject()) stack.push_back({first, 0});
    while (!stack.empty()) {
      const TIniObject *o = stack.back().next;
      const size_t track = stack.back().track;
      // This is the same sibling-advancing stack as WalkObjects, with each entry also carrying the
      // track its items go to. Every tmusictrack, nested ones included, opens a new track.
      stack.back().next = o->NextSibling();
      if (!stack.back().next) stack.pop_back();
      if (IsType(*o, u"tmusictrack")) {
        // A muted track is skipped together with everything inside it.
        if (o->ReadString(u"IsMute") == u"1") continue;
        tracks.emplace_back();
        if (const TIniObject *child = o->FirstObject()) stack.push_back({child, tracks.size() - 1});
      } else if (IsType(*o, u"tmusicitem")) {
        tracks[track].push_back({o});
      } else if (IsType(*o, u"tmusicoptions")) {
        Repeat = o->ReadInteger(u"IsRepeat", 0) > 0;
      } else if (IsType(*o, u"tsoundcomment")) {
        // LayoutComment resets Comment each time, so the last comment object decides it.
        LayoutComment(o, extras);
        metComment = true;
      }
    }
  }
  // Extras are placed even when there is no comment object.
  if (!metComment) LayoutComment(nullptr, extras);
  // Every track's items go into the one Music.Items list. The music lasts as long as its longest
  // track.
  for (auto &track : tracks) {
    double length = 0;
    LayoutTrack(track, length);
    MusicDuration = std::max(MusicDuration, length);
  }
  Music.Duration = MusicDuration;
}

void TMusicOptionsReader::LayoutTrack(std::vector<TItemRef> &items, double &length) {
  // Pinned items, and the latest end of every item before one: the smallest pinned start
  // that follows it.
  for (TItemRef &ref : items) {
    const UString guid = ref.object->ReadString(u"GUID");
    auto it = guid.empty() ? fLinkedSlides.end() : fLinkedSlides.find(guid);
    if (it == fLinkedSlides.end()) continue;
    const double start = SlideStart(it->second);
    const int32_t mode = ref.object->ReadInteger(u"CrossMode", 0);
    ref.pinned = true;
    // Mode 0 starts the item Cross before the slide's start, mode 1 starts it Pause after, and any
    // other mode starts it at the slide's start. Negative Cross and Pause count as 0.
    ref.pinnedStart = mode == 0   ? start - std::max(0.0, F(*ref.object, u"Cross"))
                      : mode == 1 ? start + std::max(0.0, F(*ref.object, u"Pause"))
                                  : start;
  }
  {
    bool have = false;
    double smallest = 0;
    // A backward pass gives each item the smallest pinned start among the items after it. Example:
    // for A, B pinned at 5000 and C pinned at 4000, both A and B may end at 4000 at the latest,
    // while C is unlimited.
    for (size_t i = items.size(); i-- > 0;) {
      items[i].limited = have;
      items[i].latestEnd = smallest;
      if (items[i].pinned) {
        smallest = have ? std::min(smallest, items[i].pinnedStart) : items[i].pinnedStart;
        have = true;
      }
    }
  }

  double c = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TIniObject &o = *items[i].object;
    const UString file = o.ReadString(u"FileName");
    const double startTime = std::max(0.0, F(o, u"StartTime"));
    double duration = std::max(0.0, F(o, u"Duration"));
    int32_t mode = o.ReadInteger(u"CrossMode", 0);
    double cross = F(o, u"Cross"), pause = F(o, u"Pause");
    const double fadeIn = F(o, u"FadeIn"), fadeOut = F(o, u"FadeOut");
    const double level = 10 * F(o, u"Volume", 100);
    // A pinned item's Cross or Pause is already part of its pinned start, so the cursor jumps
    // there and neither is applied again.
    if (items[i].pinned) {
      c = items[i].pinnedStart;
      mode = -1;
      cross = pause = 0;
    }
    const double s = mode == 0 ? c - std::max(0.0, cross) : mode == 1 ? c + std::max(0.0, pause) : c;
    // Example: s 1000, duration 5000 and a latest end of 4000 give a duration of 3000.
    if (items[i].limited && items[i].latestEnd < s + duration) duration = std::max(0.0, items[i].latestEnd - s);
    // A pause moves the cursor, so the item's time line begins after the pause.
    if (mode == 1 && pause > 0) c = Sane(c + pause);

    TCompositeItem item;
    item.FileName = file;
    item.TimeLine = c;
    item.BeginTime = startTime;
    item.Duration = duration;
    AddFadeEnvelope(item.Envelopes, fadeIn, fadeOut, level, duration);
    TVolumeParams crossEnvelope;
    // A fade-in ramp over Cross ms. Only an item that has a predecessor moves back to overlap it,
    // and the time line never goes below 0.
    if (mode == 0 && cross > 0) {
      crossEnvelope.Points = {{0, 0}, {cross, 1000}};
      // It overlaps the end of the previous item.
      if (i > 0) {
        c = std::max(0.0, c - cross);
        item.TimeLine = c;
      }
    }
    // The item fades out over the next item's Cross when that item is unpinned and cross-fades in.
    if (i + 1 < items.size() && !items[i + 1].pinned) {
      const TIniObject &next = *items[i + 1].object;
      const double nextCross = F(next, u"Cross");
      if (next.ReadInteger(u"CrossMode", 0) == 0 && nextCross > 0) {
        crossEnvelope.Points.push_back({duration - nextCross, 1000});
        crossEnvelope.Points.push_back({duration, 0});
      }
    }
    if (!crossEnvelope.Points.empty()) item.Envelopes.Envelopes.push_back(std::move(crossEnvelope));
    AddVolumeCurve(item.Envelopes, o, startTime);
    // The next item starts where this one ends, before any cross it makes.
    c = Sane(c + duration);
    // A silent item keeps its place in time but is not played.
    if (level != 0 && !file.empty()) Music.Items.push_back(std::move(item));
  }
  length = c;
}

void TMusicOptionsReader::LayoutComment(const TIniObject *comment, const std::vector<TExtraMusicItem> &extras) {
  Comment = TCompositeParams();
  CommentDuration = 0;
  double end = 0;
  if (comment) {
    UString file = comment->ReadString(u"FileName");
    if (IsEmptySoundName(file)) file.clear();
    const double startTime = std::max(0.0, F(*comment, u"StartTime"));
    const double duration = std::max(0.0, F(*comment, u"Duration"));
    const double pause = std::max(0.0, F(*comment, u"Pause"));
    const double level = 10 * F(*comment, u"Volume", 100);
    // The span includes the leading pause, and a positive CommentLimit caps it. Example: duration
    // 10,000, pause 2000 and limit 8000 give a = 8000 and 6000 ms heard.
    double a = duration + pause;
    if (CommentLimit > 0 && CommentLimit < a) a = CommentLimit;
    // The sound is heard after the pause: its fades lie inside what is heard.
    const double heard = std::max(0.0, a - pause);
    if (!file.empty() && heard > 0) {
      TCompositeItem item;
      item.FileName = file;
      item.TimeLine = pause;
      item.BeginTime = startTime;
      item.Duration = heard;
      AddFadeEnvelope(item.Envelopes, F(*comment, u"FadeIn"), F(*comment, u"FadeOut"), level, heard);
      AddVolumeCurve(item.Envelopes, *comment, startTime);
      if (level != 0) Comment.Items.push_back(std::move(item));
      // The span counts even at level 0, where nothing is played.
      end = a;
    }
  }
  for (const TExtraMusicItem &x : extras) {
    if (x.FileName.empty()) continue;
    TCompositeItem item;
    item.FileName = x.FileName;
    item.TimeLine = static_cast<double>(x.Start);
    // A negative Begin or Duration becomes 0.
    item.BeginTime = static_cast<double>(std::max<int64_t>(0, x.Begin));
    item.Duration = static_cast<double>(std::max<int64_t>(0, x.Duration));
    // A flat envelope at the item's volume; for example, 0.5 gives level 500.
    if (x.Volume != 1.0f) {
      const double v = std::nearbyint(static_cast<double>(x.Volume) * 1000.0);
      TVolumeParams e;
      e.Points = {{0, v}, {item.Duration, v}};
      item.Envelopes.Envelopes.push_back(std::move(e));
    }
    // The comment lasts until the latest end among the narration and the extras.
    end = std::max(end, Sane(item.TimeLine + item.Duration));
    Comment.Items.push_back(std::move(item));
  }
  CommentDuration = end;
  Comment.Duration = end;
}

} // namespace kel
