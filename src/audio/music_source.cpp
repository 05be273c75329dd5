/*
 * Builds TKelMusicSource from the project text. The constructor picks the object form when Main
 * holds a "music" object, else the key form, then applies the repeat rule. Each slide gets its
 * times from the model, an optional comment (a file name or composite descriptor with its length)
 * and, outside sync mode, an optional personal playlist. Bad entries are passed to Problem and
 * skipped. TPlayList lays items end to end and addresses repetitions by index, and
 * DescribeMusicSource renders the result as text.
 */
#include "audio/music_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <utility>

#include "audio/composite_params.h"
#include "audio/music_options_reader.h"
#include "core/log.h"
#include "model/kel_source.h"
#include "model/video_clip.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// Playlist entries read from counted keys, at most.
constexpr int32_t kMaxListItems = 10000;

UString Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Returns the first child object of type "music"; a null section gives null.
const TIniObject *FindMusicObject(const TCommonIniSection *section) {
  if (!section) return nullptr;
  for (const TIniObject *o = section->FirstObject(); o; o = o->NextSibling())
    if (SameText(o->Type(), u"music")) return o;
  return nullptr;
}

// The slide's music object holds a comment with a sound of its own.
bool HasCommentFile(const TIniObject *music) {
  if (!music) return false;
  // Depth-first walk on an explicit stack, so deep nesting cannot overflow the call stack. Each
  // popped object pushes its next sibling and then its first child, so children are visited before
  // later siblings; null entries mark the end of a chain.
  std::vector<const TIniObject *> stack{music->FirstObject()};
  while (!stack.empty()) {
    const TIniObject *o = stack.back();
    stack.pop_back();
    if (!o) continue;
    stack.push_back(o->NextSibling());
    if (SameText(o->Type(), u"tsoundcomment") && !IsEmptySoundName(o->ReadString(u"FileName"))) return true;
    stack.push_back(o->FirstObject());
  }
  return false;
}

// Infinite or NaN lengths become -1, which callers report as incorrect; finite lengths are capped
// at kCompositeMaxMs, and negatives pass through to the same rejection.
double SaneLength(double v) { return std::isfinite(v) ? std::min(v, kCompositeMaxMs) : -1; }

std::string Number(double v) {
  std::ostringstream s;
  // 15 significant digits: 1234567.25 prints in full, where the default of 6 would give
  // 1.23457e+06.
  s.precision(15);
  s << v;
  return s.str();
}

void DescribeSound(std::ostringstream &out, const UString &name, const char *indent) {
  // Plain file names are printed as they are; composite descriptors are parsed and listed piece by
  // piece, with envelope points as time:level.
  if (!IsCompositeName(name)) {
    out << indent << "file " << ToUtf8(name) << "\n";
    return;
  }
  TCompositeParams p;
  // A descriptor that fails to read is still listed, marked invalid, with whatever was parsed.
  const bool valid = p.Read(name);
  out << indent << "composite " << Number(p.Duration) << (valid ? "" : " (invalid)") << "\n";
  for (const TCompositeItem &i : p.Items) {
    out << indent << "  " << ToUtf8(i.FileName) << " @" << Number(i.TimeLine) << " from " << Number(i.BeginTime)
        << " for " << Number(i.Duration);
    for (const TVolumeParams &e : i.Envelopes.Envelopes) {
      out << " [";
      for (size_t k = 0; k < e.Points.size(); ++k)
        out << (k ? " " : "") << Number(e.Points[k].Time) << ":" << Number(e.Points[k].Level);
      out << "]";
    }
    out << "\n";
  }
}

void DescribeList(std::ostringstream &out, const TPlayList &list, const char *title, const char *indent) {
  out << indent << title << " total=" << Number(list.Total) << " repeat=" << (list.Repeats() ? 1 : 0) << "\n";
  for (const TMusicItemInfo &i : list.Items) {
    out << indent << "  at " << Number(i.Start) << " for " << Number(i.Length) << "\n";
    // A slide's list (non-empty indent) indents its pieces two more levels than the main list
    // does.
    DescribeSound(out, i.FileName, indent[0] ? "      " : "    ");
  }
}

} // namespace

// ---- TPlayList ----

void TPlayList::AddItem(UStringView fileName, double length) {
  TMusicItemInfo item;
  item.FileName = UString(fileName);
  // Items play back to back from the running Total. Total keeps the largest end, capped at
  // kCompositeMaxMs, so a negative length never pulls it back: lengths 3000 then 2000 start at 0
  // and 3000 and give Total 5000.
  item.Start = Total;
  item.Length = length;
  const double end = item.Start + length;
  Items.push_back(std::move(item));
  Total = std::min(std::max(Total, end), kCompositeMaxMs);
}

TMusicItemInfo TPlayList::GetItem(int64_t i) const {
  if (i < 0 || Items.empty()) return {};
  const int64_t count = static_cast<int64_t>(Items.size());
  // Index i is repetition i/count of item i%count: with 3 items and Total 9000, i=7 gives item 1
  // shifted by 2×9000 = 18000.
  TMusicItemInfo item = Items[static_cast<size_t>(i % count)];
  item.Start += static_cast<double>(i / count) * Total;
  return item;
}

// ---- TKelMusicSource ----

TKelMusicSource::TKelMusicSource(const TKelSource &source) : fSource(source) {
  // Without storage the source stays empty, with no slides and no music.
  if (!source.Storage) return;
  const TIniStorage &storage = *source.Storage;
  const TIniSection *main = storage.FindSection(u"Main");
  // Whether Main holds a music object decides the form for the whole project.
  fObjectForm = FindMusicObject(main) != nullptr;
  if (fObjectForm)
    ReadObjectForm(storage);
  else
    ReadKeyForm(storage);
  ApplyRepeatRule();
}

TKelMusicSource::~TKelMusicSource() = default;

double TKelMusicSource::ShowLength() const { return fSource.TotalTime; }

bool TKelMusicSource::HasSound() const {
  if (!MainPlaylist.Items.empty()) return true;
  for (const TSlideMusicInfo &s : fSlides)
    if (!s.Comment.empty() || (s.Personal && !s.Personal->Items.empty())) return true;
  return false;
}

void TKelMusicSource::Problem(std::string text) {
  KelLog("Music: ", text);
  Problems.push_back(std::move(text));
}

void TKelMusicSource::ApplyRepeatRule() {
  // Synchronised music longer than the show would be cut at every repetition anyway.
  if (SyncMode && Repeat && MainPlaylist.Total + 200 > ShowLength()) Repeat = false;
  // A list with no positive length cannot repeat.
  if (MainPlaylist.Total <= 0) Repeat = false;
  MainPlaylist.Repeat = Repeat;
}

void TKelMusicSource::ReadObjectForm(const TIniStorage &storage) {
  const TIniSection *main = storage.FindSection(u"Main");
  // The object form always counts as using music.
  UseMusic = true;
  TMusicOptionsReader reader(storage);
  // Main's music object is laid out with no video items, and only its Music result is used.
  reader.Layout(FindMusicObject(main), {});
  if (reader.MusicDuration > 0 && !reader.Music.Items.empty()) {
    const UString descriptor = reader.MusicDescriptor();
    if (descriptor.empty())
      Problem("the show's music cannot be written as one composite");
    else
      MainPlaylist.AddItem(descriptor, reader.MusicDuration);
  }
  Repeat = reader.Repeat;
  SyncMode = main->ReadBool(u"opt_syncmode", false);
  LimitToSlide = !main->ReadBool(u"opt_fullyplaysound", false);

  // Sections are collected first, so hasComment is complete before the backward pass below.
  const int32_t count = fSource.SlideCount;
  std::vector<const TIniSection *> sections(static_cast<size_t>(std::max(count, 0)));
  std::vector<bool> hasComment(sections.size());
  for (int32_t i = 0; i < count; ++i) {
    sections[i] = TKelSource::SlideSection(storage, i);
    hasComment[i] = HasCommentFile(FindMusicObject(sections[i]));
  }
  // The slide up to whose end a comment may sound when comments play fully: the one before
  // the next slide with a comment of its own, or the last.
  std::vector<int32_t> limitSlide(sections.size());
  int32_t nextWithComment = count;
  // nextWithComment is read before this slide updates it, so a slide's own comment does not cut
  // itself. With five slides, comments on 1 and 3, and full play, slide 1 may sound to slide 2's
  // end and slide 3 to slide 4's end.
  for (int32_t i = count - 1; i >= 0; --i) {
    limitSlide[i] = LimitToSlide ? i : nextWithComment - 1;
    if (hasComment[i]) nextWithComment = i;
  }

  // The length of a video whose sound plays to its end is the length its picture plays:
  // the file is opened as the player opens it, once per name.
  std::map<std::pair<UString, bool>, double> lengths;
  // Results are cached by name and LoadFromDisk flag. A file that does not open is cached as 0,
  // the probe's "unknown", so it is not opened again.
  const TVideoLengthProbe videoLength = [&](UStringView name, bool loadFromDisk) {
    const auto key = std::make_pair(UString(name), loadFromDisk);
    if (auto found = lengths.find(key); found != lengths.end()) return found->second;
    TVideoOpenState state = TVideoOpenState::NotFound;
    const std::unique_ptr<TFrameSource> video = OpenVideoFile(fSource.Accessor, name, loadFromDisk, state);
    const double ms = video ? video->Params().LengthMs() : 0;
    lengths.emplace(key, ms);
    return ms;
  };

  fSlides.resize(sections.size());
  for (int32_t i = 0; i < count; ++i) {
    TSlideMusicInfo &info = fSlides[i];
    info.Times = fSource.Slides[static_cast<size_t>(i)];
    const TIniSection *section = sections[i];
    // The slide keeps only its times.
    if (!section) {
      Problem("slide " + std::to_string(i + 1) + ": Slide not Found");
      continue;
    }
    const TIniObject *music = FindMusicObject(section);
    const std::vector<TExtraMusicItem> extras = SlideExtraItems(storage, *section, videoLength);
    // A personal list needs sync mode off, UsePersonal 1 and MusicAction 2.
    const bool personal = !SyncMode && section->ReadString(u"UsePersonal") == u"1" &&
                          section->ReadString(u"MusicAction") == u"2";
    if (!music && extras.empty()) continue;
    // The reader is reused, so the limit must be set for each slide. A slide starting at 10000
    // whose limit slide ends at 25000 gets 15000 ms.
    reader.CommentLimit = fSource.Slides[static_cast<size_t>(limitSlide[i])].End - info.Times.Start;
    reader.Layout(music, extras);
    if (reader.CommentDuration < 0) {
      Problem("slide " + std::to_string(i + 1) + ": Incorrect music time");
    } else if (reader.CommentDuration > 0 && !reader.Comment.Items.empty()) {
      info.Comment = reader.CommentDescriptor();
      info.CommentLength = reader.CommentDuration;
      if (info.Comment.empty()) Problem("slide " + std::to_string(i + 1) + ": the comment cannot be written");
    }
    // The personal list exists even when its music lays out empty; it then holds no items and does
    // not repeat.
    if (personal && music) {
      info.Personal = std::make_unique<TPlayList>();
      if (reader.MusicDuration > 0 && !reader.Music.Items.empty()) {
        const UString descriptor = reader.MusicDescriptor();
        if (!descriptor.empty()) info.Personal->AddItem(descriptor, reader.MusicDuration);
      }
      info.Personal->Repeat = reader.Repeat && info.Personal->Total > 0;
    }
  }
}

void TKelMusicSource::ReadKeyForm(const TIniStorage &storage) {
  const TIniSection *main = storage.FindSection(u"Main");
  if (!main) return;
  UseMusic = main->ReadBool(u"opt_usemusic", false);
  // With opt_usemusic off nothing more is read, so fSlides stays empty and comments and personal
  // lists are ignored too.
  if (!UseMusic) return;
  SyncMode = main->ReadBool(u"opt_syncmode", false);
  // In this form repeat defaults to on.
  Repeat = main->ReadBool(u"opt_repeatmusic", true);
  LimitToSlide = !main->ReadBool(u"opt_fullyplaysound", false);

  const int32_t count = fSource.SlideCount;
  fSlides.resize(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    TSlideMusicInfo &info = fSlides[i];
    info.Times = fSource.Slides[static_cast<size_t>(i)];
    const TIniSection *section = fSource.SlideSection(i);
    if (!section) {
      Problem("slide " + std::to_string(i + 1) + ": Slide not Found");
      continue;
    }
    const UString sound = section->ReadString(u"Sound");
    // "@" counts as no sound, like an empty name.
    if (!sound.empty() && sound != u"@") {
      // A missing SoundLength reads as -1 and is reported.
      double length = SaneLength(section->ReadFloat(u"SoundLength", -1));
      if (length < 0) {
        Problem("slide " + std::to_string(i + 1) + ": Incorrect music time");
      } else {
        // When limited, an 8000 ms sound on a 5000 ms slide gets 5000 ms.
        if (LimitToSlide) length = std::min(length, info.Times.End - info.Times.Start);
        info.Comment = sound;
        info.CommentLength = length;
      }
    }
    if (!SyncMode && section->ReadString(u"UsePersonal") == u"1" && section->ReadString(u"MusicAction") == u"2") {
      info.Personal = std::make_unique<TPlayList>();
      // Counts are clamped to 0..kMaxListItems, so a huge or negative count cannot make the loop
      // run long.
      const int32_t n = std::clamp(section->ReadInteger(u"MusicCount", 0), 0, kMaxListItems);
      for (int32_t k = 1; k <= n; ++k) {
        const UString name = section->ReadString(u"SubMusic" + Num(k));
        const double length = SaneLength(section->ReadFloat(u"SubMusicLength" + Num(k), -1));
        if (name.empty())
          Problem("slide " + std::to_string(i + 1) + " item " + std::to_string(k) + ": unknown name");
        else if (length < 0)
          Problem("slide " + std::to_string(i + 1) + " item " + std::to_string(k) + ": incorrect music time");
        else
          info.Personal->AddItem(name, length);
      }
      // The personal list repeats with the show's repeat flag, but only if it has length.
      info.Personal->Repeat = Repeat && info.Personal->Total > 0;
    }
  }

  const int32_t n = std::clamp(main->ReadInteger(u"opt_music_count", 0), 0, kMaxListItems);
  for (int32_t k = 1; k <= n; ++k) {
    const UString name = main->ReadString(u"opt_music" + Num(k));
    // The default length here is 0, not -1, so a main-list entry without a length is added with
    // zero length rather than reported.
    const double length = SaneLength(main->ReadFloat(u"opt_lengthlist" + Num(k), 0));
    if (name.empty())
      Problem("music " + std::to_string(k) + ": unknown name");
    else if (length < 0)
      Problem("music " + std::to_string(k) + ": incorrect music time");
    else
      MainPlaylist.AddItem(name, length);
  }
}

std::string DescribeMusicSource(const TKelMusicSource &source) {
  std::ostringstream out;
  out << "form=" << (source.ObjectForm() ? "object" : "keys") << " music=" << source.UseMusic
      << " sync=" << source.SyncMode << " repeat=" << source.Repeat << " limit=" << source.LimitToSlide << "\n";
  DescribeList(out, source.MainPlaylist, "main", "");
  for (int32_t i = 0; i < source.SlideCount(); ++i) {
    const TSlideMusicInfo &s = source.GetSlide(i);
    // Slides with neither a comment nor a personal list are left out; slide numbers here count
    // from 0, while Problems count from 1.
    if (s.Comment.empty() && !s.Personal) continue;
    out << "slide " << i << " " << Number(s.Times.Start) << ".." << Number(s.Times.End) << "\n";
    if (!s.Comment.empty()) {
      out << "  comment for " << Number(s.CommentLength) << "\n";
      DescribeSound(out, s.Comment, "    ");
    }
    if (s.Personal) DescribeList(out, *s.Personal, "personal", "  ");
  }
  return out.str();
}

} // namespace kel
