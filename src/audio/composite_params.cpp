/*
 * Reads, writes and evaluates composite descriptors. Read splits the descriptor at each GUID,
 * unescapes each block, loads it as INI text and merges its items and master envelopes, shifting
 * their times by the durations of the blocks before. Write produces a single block. Prepare turns
 * envelope points into frame-indexed segments that GainAt interpolates, so Prepare must run again
 * whenever the length changes. Times and levels from the text pass through SaneMs or SaneLevel, so
 * non-finite values become 0 and huge ones are bounded.
 */
#include "audio/composite_params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/stream.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// Negative times pass through; only BeginTime and durations are raised to 0 by their callers.
double SaneMs(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCompositeMaxMs, kCompositeMaxMs);
}

double SaneLevel(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, 0.0, kCompositeMaxLevel);
}

UString Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Integers as integers, other values in their shortest exact form.
std::string FormatNumber(double v) {
  // Whole values below 1e15 are printed through int64_t, so 3.0 gives "3". Others use to_chars,
  // whose shortest form reads back as the same double (2.5 gives "2.5").
  if (!std::isfinite(v)) return "0";
  if (v == std::trunc(v) && std::abs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Parses the INI text of one block.
bool ParseBlockText(UStringView text, TIniFile &ini) {
  // The loader gets UTF-16 little-endian bytes behind the FF FE byte order mark, with the low byte
  // first for each code unit.
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * text.size() + 2);
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  TMemoryStream stream(std::move(bytes));
  return ini.LoadFromStream(stream);
}

// Reads the envelopes of one item ("Vol_<owner>_<k>_<j>"). `budget` bounds the section
// look-ups of a whole block, so a huge count in a small text costs little.
void ReadEnvelopes(const TIniFile &ini, const UString &owner, int32_t count, int64_t &budget,
                   TVolumeParamsList &list) {
  // Each section look-up costs one unit of the shared budget, whether or not the section exists.
  // Once the budget is spent, both loops stop.
  if (count <= 0 || count > kCompositeMaxFadeCount) return;
  for (int32_t k = 0; k < count && budget > 0; ++k) {
    TVolumeParams envelope;
    for (int64_t j = 0; budget > 0; ++j) {
      --budget;
      const TIniSection *s = ini.FindSection(u"Vol_" + owner + u"_" + Num(k) + u"_" + Num(j));
      if (!s) break;
      const double level = s->ReadFloat(u"1", -1);
      if (level == -1) break; // a missing level ends the envelope
      envelope.Points.push_back({SaneMs(s->ReadFloat(u"0", -1)), SaneLevel(level)});
    }
    // An envelope whose first section is missing is dropped, so not every k in the text yields an
    // envelope.
    if (!envelope.Points.empty()) list.Envelopes.push_back(std::move(envelope));
  }
}

struct TBlock {
  double duration = 0;
  std::vector<TCompositeItem> items;
  std::unique_ptr<TVolumeParamsList> master;
};

bool ReadBlock(UStringView escaped, TBlock &block) {
  UString text;
  if (!UnescapeCompositeText(escaped, text)) return false;
  TIniFile ini;
  if (!ParseBlockText(text, ini)) return false;
  std::vector<UString> sections;
  ini.ReadSections(sections);
  const int64_t sectionCount = static_cast<int64_t>(sections.size());
  // A block of 10 sections allows 104 look-ups, shared by all its items and its master envelopes.
  int64_t budget = 4 * sectionCount + 64;

  block.duration = std::max(0.0, SaneMs(ini.ReadFloat(u"Main", u"Duration", 0)));
  // Items are read from section "0" upwards. The first missing section or empty FileName ends the
  // list, so there are never more items than sections.
  for (int64_t i = 0; i < sectionCount; ++i) {
    const TIniSection *s = ini.FindSection(Num(i));
    if (!s) break;
    UString name = s->ReadString(u"FileName");
    if (name.empty()) break;
    TCompositeItem item;
    item.FileName = std::move(name);
    item.TimeLine = SaneMs(s->ReadFloat(u"TimeLine", 0));
    item.BeginTime = std::max(0.0, SaneMs(s->ReadFloat(u"BeginTime", 0)));
    item.Duration = std::max(0.0, SaneMs(s->ReadFloat(u"Duration", 0)));
    ReadEnvelopes(ini, Num(i), s->ReadInteger(u"FadeCount", 0), budget, item.Envelopes);
    block.items.push_back(std::move(item));
  }
  if (const TIniSection *m = ini.FindSection(u"MainVolume")) {
    auto master = std::make_unique<TVolumeParamsList>(false);
    ReadEnvelopes(ini, u"MainVolume", m->ReadInteger(u"FadeCount", 0), budget, *master);
    if (!master->Envelopes.empty()) block.master = std::move(master);
  }
  // A spent budget may have cut envelopes short, yet the block still counts as read.
  if (budget <= 0) KelLog("Composite sound: envelope counts beyond what the descriptor holds were not read");
  return true;
}

void AppendLine(UString &text, const std::string &line) {
  text += FromUtf8(line);
  text += u"\r\n";
}

void WriteEnvelopes(UString &text, const std::string &owner, const TVolumeParamsList &list) {
  int k = 0;
  for (const TVolumeParams &e : list.Envelopes) {
    if (e.Automatic || e.Points.empty()) continue;
    for (size_t j = 0; j < e.Points.size(); ++j) {
      AppendLine(text, "[Vol_" + owner + "_" + std::to_string(k) + "_" + std::to_string(j) + "]");
      AppendLine(text, "0=" + FormatNumber(e.Points[j].Time));
      AppendLine(text, "1=" + FormatNumber(e.Points[j].Level));
    }
    ++k;
  }
}

} // namespace

int64_t CompositeFrameOf(double ms) {
  // floor(ms × 44.1) after SaneMs: 10 ms gives 441 frames, and -1 ms gives -45.
  return static_cast<int64_t>(std::floor(SaneMs(ms) * 176400.0 / 4000.0));
}

// ---- TVolumeParams ----

void TVolumeParams::Prepare(double lengthMs) {
  // The state is reset first, so an envelope without points has no segments and GainAt returns 1.
  fSegments.clear();
  fIndex = 0;
  fStartGain = 1;
  if (Points.empty()) return;
  std::vector<TVolumeItem> points = Points;
  // The added point repeats the last raw level, so the gain holds to the end. It is appended
  // before the stable sort, so it replaces any raw point at exactly that time.
  points.push_back({SaneMs(lengthMs), Points.back().Level});
  std::stable_sort(points.begin(), points.end(),
                   [](const TVolumeItem &a, const TVolumeItem &b) { return a.Time < b.Time; });
  std::vector<TVolumeItem> kept;
  kept.reserve(points.size());
  // Of each run of equal times, only the last one after the stable sort is kept.
  for (size_t i = 0; i < points.size(); ++i)
    if (i + 1 == points.size() || points[i + 1].Time != points[i].Time) kept.push_back(points[i]);

  double previousLevel = Points.front().Level;
  fStartGain = previousLevel / 1000.0;
  int64_t previousFrame = 0;
  // Example: points (0,0) and (10,1000) with a 100 ms length give frames 0, 441 and 4410. The
  // first is flat at gain 0, since its frame equals the start. The second rises by 1/441 per
  // frame. The third is flat at 1, because its level repeats.
  for (const TVolumeItem &p : kept) {
    TVolumeItem2 s;
    s.Frame = CompositeFrameOf(p.Time);
    s.Gain = p.Level / 1000.0;
    if (s.Frame == previousFrame) {
      s.Slope = 0;
      s.Flat = true;
    } else {
      s.Slope = (p.Level - previousLevel) / (static_cast<double>(s.Frame - previousFrame) * 1000.0);
      s.Flat = p.Level == previousLevel;
    }
    fSegments.push_back(s);
    previousFrame = s.Frame;
    previousLevel = p.Level;
  }
  fSegments.back().Last = true;
}

void TVolumeParams::Seek(int64_t q) {
  // Binary search for the first segment at or after q, the one GainAt interpolates towards.
  auto it = std::lower_bound(fSegments.begin(), fSegments.end(), q,
                             [](const TVolumeItem2 &s, int64_t v) { return s.Frame < v; });
  fIndex = static_cast<size_t>(it - fSegments.begin());
}

double TVolumeParams::GainAt(int64_t q) {
  // When q is at or before the previous segment's frame, the index is re-sought; a growing q walks
  // forward one segment at a time.
  if (fSegments.empty()) return 1.0;
  // The first point at or after q.
  if (fIndex > 0 && fIndex <= fSegments.size() && fSegments[fIndex - 1].Frame >= q) Seek(q);
  while (fIndex < fSegments.size() && fSegments[fIndex].Frame < q) ++fIndex;
  // Past the last point, the gain holds at the last level.
  if (fIndex >= fSegments.size()) return fSegments.back().Gain;
  const TVolumeItem2 &s = fSegments[fIndex];
  if (fIndex == 0) {
    // Before the first point: from the first level at the piece's start towards it.
    if (q < 0 || s.Frame <= 0) return q < 0 ? fStartGain : s.Gain;
  }
  if (s.Flat) return s.Gain;
  // Linear interpolation back from the segment's point. With the example above, q = 220 gives 1 −
  // 221/441 ≈ 0.499.
  return s.Gain - static_cast<double>(s.Frame - q) * s.Slope;
}

bool TVolumeParams::EndedAt(int64_t q) const {
  // Prepare marks the final segment Last, so for a prepared envelope this means q is past the last
  // frame.
  return !fSegments.empty() && fSegments.back().Last && q > fSegments.back().Frame;
}

// ---- TVolumeParamsList ----

void TVolumeParamsList::Prepare(double lengthMs) {
  // Dropping earlier automatic envelopes lets Prepare run again for a new length without stacking
  // edge fades.
  Envelopes.erase(std::remove_if(Envelopes.begin(), Envelopes.end(),
                                 [](const TVolumeParams &e) { return e.Automatic; }),
                  Envelopes.end());
  if (fEdgeFades) {
    TVolumeParams edges;
    edges.Automatic = true;
    // For a 100 ms piece: 0 at 0 ms, 1000 at 10 and 90 ms, 0 at 100 ms. It is placed first in the
    // list.
    edges.Points = {{0, 0}, {kEdgeFadeMs, 1000}, {lengthMs - kEdgeFadeMs, 1000}, {lengthMs, 0}};
    Envelopes.insert(Envelopes.begin(), std::move(edges));
  }
  for (TVolumeParams &e : Envelopes) e.Prepare(lengthMs);
}

void TVolumeParamsList::Seek(int64_t q) {
  for (TVolumeParams &e : Envelopes) e.Seek(q);
}

double TVolumeParamsList::GainAt(int64_t q, bool &unity, bool &ended) {
  double gain = 1.0;
  unity = true;
  ended = false;
  for (TVolumeParams &e : Envelopes) {
    const double g = e.GainAt(q);
    if (e.EndedAt(q)) ended = true;
    // Every envelope's GainAt still runs, so each index keeps up with q. Gains of exactly 1 are
    // skipped only to keep `unity` true.
    if (g == 1.0) continue;
    gain *= g;
    unity = false;
  }
  return gain;
}

size_t TVolumeParamsList::UserCount() const {
  return static_cast<size_t>(std::count_if(Envelopes.begin(), Envelopes.end(),
                                           [](const TVolumeParams &e) { return !e.Automatic; }));
}

// ---- TCompositeParams ----

TCompositeParams::TCompositeParams(const TCompositeParams &other)
    : Duration(other.Duration), Items(other.Items),
      MainVolume(other.MainVolume ? std::make_unique<TVolumeParamsList>(*other.MainVolume) : nullptr) {}

// Deep-copies the master envelopes, which a unique_ptr cannot share. Self-assignment changes
// nothing.
TCompositeParams &TCompositeParams::operator=(const TCompositeParams &other) {
  if (this != &other) {
    Duration = other.Duration;
    Items = other.Items;
    MainVolume = other.MainVolume ? std::make_unique<TVolumeParamsList>(*other.MainVolume) : nullptr;
  }
  return *this;
}

TCompositeItem &TCompositeParams::AddItem(UStringView fileName, double timeLine) {
  TCompositeItem item;
  item.FileName = UString(fileName);
  item.TimeLine = timeLine;
  Items.push_back(std::move(item));
  return Items.back();
}

TVolumeParamsList &TCompositeParams::MasterEnvelopes() {
  if (!MainVolume) MainVolume = std::make_unique<TVolumeParamsList>(false);
  return *MainVolume;
}

bool TCompositeParams::Read(UStringView descriptor) {
  // Everything is cleared first, so a failed read never mixes with an earlier composite.
  Duration = 0;
  Items.clear();
  MainVolume.reset();
  if (!IsCompositeName(descriptor)) return false;
  // Blocks begin where the GUID stands.
  size_t at = 0;
  bool ok = true;
  while (at < descriptor.size()) {
    // Each block's body runs from just after its GUID to the next GUID or to the end.
    const size_t body = at + kCompositeGuid.size();
    size_t next = descriptor.find(kCompositeGuid, body);
    if (next == UStringView::npos) next = descriptor.size();
    TBlock block;
    // An unreadable block stops the reading and makes the result false; items from earlier blocks
    // stay.
    if (!ReadBlock(descriptor.substr(body, next - body), block)) {
      ok = false;
      break;
    }
    // Each block plays after the ones before it; its time lines shift by their durations.
    const double offset = Duration;
    for (TCompositeItem &item : block.items) {
      item.TimeLine = SaneMs(item.TimeLine + offset);
      Items.push_back(std::move(item));
    }
    if (block.master) {
      for (TVolumeParams &e : block.master->Envelopes) {
        for (TVolumeItem &p : e.Points) p.Time = SaneMs(p.Time + offset);
        MasterEnvelopes().Envelopes.push_back(std::move(e));
      }
    }
    // Blocks of 3000 and 2000 ms total 5000, and an item at TimeLine 500 in the second block lands
    // at 3500.
    Duration = std::min(Duration + block.duration, kCompositeMaxMs);
    at = next;
  }
  return ok && Duration > 0 && !Items.empty();
}

UString TCompositeParams::Write() const {
  UString text;
  AppendLine(text, "[Main]");
  AppendLine(text, "Duration=" + FormatNumber(Duration));
  for (size_t i = 0; i < Items.size(); ++i) {
    const TCompositeItem &item = Items[i];
    // An empty name, or one with a line break, would not read back as the same item, so the whole
    // descriptor is empty.
    if (item.FileName.empty() || item.FileName.find_first_of(u"\r\n") != UString::npos) return {};
    AppendLine(text, "[" + std::to_string(i) + "]");
    AppendLine(text, "FileName=" + ToUtf8(item.FileName));
    AppendLine(text, "TimeLine=" + FormatNumber(item.TimeLine));
    AppendLine(text, "BeginTime=" + FormatNumber(item.BeginTime));
    AppendLine(text, "Duration=" + FormatNumber(item.Duration));
    AppendLine(text, "FadeCount=" + std::to_string(item.Envelopes.UserCount()));
    WriteEnvelopes(text, std::to_string(i), item.Envelopes);
  }
  if (MainVolume && MainVolume->UserCount() > 0) {
    AppendLine(text, "[MainVolume]");
    AppendLine(text, "FadeCount=" + std::to_string(MainVolume->UserCount()));
    WriteEnvelopes(text, "MainVolume", *MainVolume);
  }
  // A single block is written: the GUID, then the escaped text, whose CR LF line ends become "/n".
  return UString(kCompositeGuid) + EscapeCompositeText(text);
}

void TCompositeParams::FillMediaInfo(TMediaInfo &info) const {
  info.Clear();
  info.CodecType = kCodecComposite;
  // The duration is rounded to whole ms. DataSize is the frame count times kOutputFrameBytes; both
  // are held to 32 bits.
  info.Duration = static_cast<int32_t>(std::clamp(std::nearbyint(Duration), 0.0, 2147483647.0));
  info.Format = kOutputFormat;
  const double bytes = static_cast<double>(CompositeFrameOf(Duration)) * kOutputFrameBytes;
  info.DataSize = static_cast<uint32_t>(std::clamp(bytes, 0.0, 4294967295.0));
}

bool CompositePreOpenProbe(UStringView fileName, TMediaInfo &info) {
  if (!IsCompositeName(fileName)) return false;
  TCompositeParams params;
  if (!params.Read(fileName)) return false;
  params.FillMediaInfo(info);
  return true;
}

bool IsCompositeName(UStringView fileName) {
  return !fileName.empty() && fileName.substr(0, kCompositeGuid.size()) == kCompositeGuid;
}

UString EscapeCompositeText(UStringView text) {
  UString out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'/') {
      out += u"//";
    } else if (c == u'\r' || c == u'\n') {
      // CR LF counts as one line end, so "a\r\nb" and "a\nb" both give "a/nb".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u"/n";
    } else {
      out += c;
    }
  }
  return out;
}

bool UnescapeCompositeText(UStringView text, UString &out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'/') {
      out += c;
      continue;
    }
    if (i + 1 >= text.size()) return false; // a trailing "/"
    // "/n" always becomes CR LF, so a lone CR or LF comes back as CR LF.
    const char16_t n = text[++i];
    if (n == u'/')
      out += u'/';
    else if (n == u'n')
      out += u"\r\n";
    else
      return false;
  }
  return true;
}

} // namespace kel
