// TMusicOptionsReader lays a "music" object of the project text out on one time line:
// tracks of items with cross-fades, pauses, fades, volume and volume curves, items pinned to
// slides, and the sound comment with the sound of the slide's video clips. The results are
// composite sounds (composite_params.h): the music and the comment, with their durations.
//
// Used by the music source on one thread; reads the project text only. Every count and
// time is bounded: times are held to finite ranges, walks over nested objects are
// iterative (no recursion over the text's depth).
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "audio/composite_params.h"
#include "core/utf.h"

namespace kel {

class TIniStorage;
class TIniObject;
class TCommonIniSection;

// The sound of a video clip on a slide, as a piece of the slide's comment.
struct TExtraMusicItem {
  UString FileName;
  int64_t Start = 0;    // ms on the slide's time line
  int64_t Begin = 0;    // ms into the file
  int64_t Duration = 0; // ms
  float Volume = 1.0f;
};

class TMusicOptionsReader {
public:
  explicit TMusicOptionsReader(const TIniStorage &storage);

  // Comments longer than this are cut (ms; 0 = no limit).
  double CommentLimit = 0;

  // Lays out `music` (may be null: then only the extra items make a comment).
  void Layout(const TIniObject *music, const std::vector<TExtraMusicItem> &extras);

  // Results of the last Layout.
  TCompositeParams Music;
  double MusicDuration = 0;
  TCompositeParams Comment;
  double CommentDuration = 0;
  bool Repeat = false;
  UString MusicDescriptor() const;
  UString CommentDescriptor() const;

  int32_t SlideCount() const { return static_cast<int32_t>(fSlideStarts.size()); }
  double SlideStart(int32_t i) const { return fSlideStarts.at(static_cast<size_t>(i)); }

private:
  struct TItemRef {
    const TIniObject *object;
    bool pinned = false;
    double pinnedStart = 0;
    bool limited = false; // ends at the latest at latestEnd (a pinned item follows)
    double latestEnd = 0;
  };
  void LayoutTrack(std::vector<TItemRef> &items, double &length);
  void LayoutComment(const TIniObject *comment, const std::vector<TExtraMusicItem> &extras);

  std::vector<double> fSlideStarts;
  std::unordered_map<UString, int32_t> fLinkedSlides; // GUID -> slide index
};

// The length in ms of a video by its name and LoadFromDisk flag (0: unknown or not playable).
using TVideoLengthProbe = std::function<double(UStringView fileName, bool loadFromDisk)>;

// The video clips' sound of a slide section (objects of type "video" and "mainvideo"). A
// clip without a positive Duration sounds from its start to the end of its file, as its
// picture plays, with the file's length from `videoLength` (none: such a clip is silent).
std::vector<TExtraMusicItem> SlideExtraItems(const TIniStorage &storage, const TCommonIniSection &slide,
                                             const TVideoLengthProbe &videoLength = {});
// The show time of the first slide (section order) that uses a clip; -1 when none does.
double ClipStartTime(const TIniStorage &storage, UStringView guid);
// The project text's form of "no file" for a comment.
bool IsEmptySoundName(UStringView name);

} // namespace kel
