// TKelMusicSource: everything a show's project text says about sound, turned into what the
// music player schedules: the main playlist, and per slide (in play order) its sound
// comment and, optionally, a personal playlist that replaces the main music while the slide
// shows. Two generations of the text are read: the object form (a "music" object in "Main"
// and in slide sections, laid out into composite sounds by TMusicOptionsReader) and the key
// form (opt_usemusic with opt_music<n>, per-slide "Sound" keys and "SubMusic<n>" lists).
//
// A pure function of the project text, the show's time line and the lengths of the videos
// whose sound plays to their end (read from the show's files once): built once, then
// read-only (any thread may read it). Bad music data never fails the build: an item or comment with an
// impossible time, a missing name or a missing slide section is skipped and logged, so the
// show plays on with the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/utf.h"
#include "model/timing.h"

namespace kel {

class TKelSource;
class TIniStorage;

struct TMusicItemInfo {
  UString FileName;
  double Start = 0;  // ms on the playlist's time line
  double Begin = 0;  // ms into the file (always 0 here)
  double Length = 0; // ms
};

// A playlist: items one after the other; a repeating list repeats without end.
class TPlayList {
public:
  std::vector<TMusicItemInfo> Items;
  double Total = 0; // the largest start + length
  bool Repeat = false;

  // Appends an item starting at the current total.
  void AddItem(UStringView fileName, double length);
  size_t Count() const { return Items.size(); }
  // Item i mod count, its start shifted by (i div count) × total; an empty item for an
  // empty list or i < 0.
  TMusicItemInfo GetItem(int64_t i) const;
  // Repeats only with items and a positive total: a list of total length 0 would give every
  // repetition at the same instant.
  bool Repeats() const { return Repeat && !Items.empty() && Total > 0; }
};

struct TSlideMusicInfo {
  TSlideInfo Times;          // the slide's Start, End, EffectTime, NextEffectTime, EndWithNext
  UString Comment;           // file name or composite descriptor; empty: none
  double CommentLength = 0;  // ms
  std::unique_ptr<TPlayList> Personal;
};

class TKelMusicSource {
public:
  // Reads the model's project text. The model must outlive the source.
  explicit TKelMusicSource(const TKelSource &source);
  ~TKelMusicSource();

  int32_t SlideCount() const { return static_cast<int32_t>(fSlides.size()); }
  const TSlideMusicInfo &GetSlide(int32_t i) const { return fSlides.at(static_cast<size_t>(i)); }
  double ShowLength() const;
  const TKelSource &Source() const { return fSource; }

  // Anything to play at all: main music, a comment or a personal playlist.
  bool HasSound() const;
  bool ObjectForm() const { return fObjectForm; }

  bool UseMusic = false;
  bool SyncMode = false;
  bool Repeat = false;
  bool Random = false; // shuffling is not built in
  bool LimitToSlide = true;
  bool NoShuffle = true;
  TPlayList MainPlaylist;
  // What was skipped, one line each (also logged).
  std::vector<std::string> Problems;

private:
  void ReadObjectForm(const TIniStorage &storage);
  void ReadKeyForm(const TIniStorage &storage);
  void ApplyRepeatRule();
  void Problem(std::string text);

  const TKelSource &fSource;
  std::vector<TSlideMusicInfo> fSlides;
  bool fObjectForm = false;
};

// A readable account of what the source holds (playlists, composites with their pieces and
// envelopes, comments per slide): the text of golden tests and of kelshow's reports.
std::string DescribeMusicSource(const TKelMusicSource &source);

} // namespace kel
