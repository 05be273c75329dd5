// kelshow info SHOW [--json] [--at MS]: the show's settings and time line.
#include <cstdio>
#include <iostream>
#include <optional>

#include "audio/composite_params.h"
#include "audio/music_source.h"
#include "core/random.h"
#include "json_writer.h"
#include "model/kel_source.h"
#include "model/video_clip.h"
#include "show_input.h"
#include "subcommand.h"
#include "tool_values.h"

namespace kel::tool {
namespace {

// Values outside the three listed modes are named "repeat".
const char *RepeatName(TRepeatMode m) {
  switch (m) {
  case TRepeatMode::Repeat: return "repeat";
  case TRepeatMode::Close: return "close";
  case TRepeatMode::Stop: return "stop";
  }
  return "repeat";
}

// 0 is pause, 1 is loop, and any other value is advance.
const char *EndActionName(int32_t action) { return action == 0 ? "pause" : action == 1 ? "loop" : "advance"; }

// One row per slide position, gathered once in Info and shared by the JSON and table outputs.
struct TSlideRow {
  int32_t position;
  UString section;
  TSlideInfo times;
  TSlideEffect effect;
  int32_t endAction;
  double loopTime;
  UString runApp;
};

// Positions first..last are on screen at `time`. drawn stays empty when nothing is drawn, and
// transitionTo and elapsed are filled only while a transition runs.
struct TAtReport {
  double time;
  int32_t first, last;
  std::optional<int32_t> drawn, transitionTo;
  std::optional<double> elapsed;
};

// Asks a fresh TSlideCursor which positions are live at time t. It builds a prepared entry for
// each of them and lets DecideDrawnSlide pick the drawn slide and any running transition, then
// maps the indices it returns back to slide positions.
TAtReport At(TKelSource &model, double t) {
  TAtReport r{t, 0, 0, {}, {}, {}};
  TSlideCursor cursor;
  auto times = [&](int32_t n) { return model.GetSlideInfo(n); };
  auto range = cursor.Update(t, times, model.SlideCount, model.TotalTime);
  r.first = range.first;
  r.last = range.last;
  std::vector<TPreparedSlide> prepared;
  for (int32_t n = range.first; n <= range.last; ++n) {
    // The range may start below 0; such positions are given effect class 0 without asking the
    // model.
    int32_t cls = n >= 0 ? model.GetSlideEffect(n).effectClass : 0;
    // A class above 0 marks the slide as having a transition.
    prepared.push_back({n, model.GetSlideInfo(n).info, cls > 0, cls});
  }
  TDrawDecision d = DecideDrawnSlide(prepared, t);
  if (d.drawsAnything) {
    r.drawn = prepared[d.drawn].position;
    if (d.transition) {
      r.transitionTo = prepared[d.incoming].position;
      r.elapsed = d.elapsed;
    }
  }
  return r;
}

// The pieces a sound is made of, placed on the show's time line from `base` (ms), heard up
// to `limit` at the latest.
void WriteSounds(TJsonWriter &j, const UString &name, double base, double limit) {
  j.Key("sounds");
  j.BeginArray();
  auto piece = [&](const UString &file, double start, double end, double begin, const TVolumeParamsList *fades) {
    j.BeginObject();
    j.Key("file");
    j.String(file);
    j.Key("start");
    j.Number(start);
    j.Key("end");
    j.Number(std::min(end, limit));
    j.Key("begin");
    j.Number(begin);
    j.Key("fades");
    j.BeginArray();
    if (fades)
      for (const TVolumeParams &e : fades->Envelopes) {
        j.BeginArray();
        for (const TVolumeItem &p : e.Points) {
          j.BeginArray();
          j.Number(p.Time);
          j.Number(p.Level);
          j.EndArray();
        }
        j.EndArray();
      }
    j.EndArray();
    j.EndObject();
  };
  if (IsCompositeName(name)) {
    TCompositeParams p;
    p.Read(name);
    for (const TCompositeItem &i : p.Items)
      if (base + i.TimeLine < limit) piece(i.FileName, base + i.TimeLine, base + i.TimeLine + i.Duration, i.BeginTime, &i.Envelopes);
  } else {
    // A plain sound is one piece from base to limit, starting at the beginning of its file, with
    // an empty fades array.
    piece(name, base, limit, 0, nullptr);
  }
  j.EndArray();
}

// Each item is written from Start to Start + Length, and its sounds are cut off at that end.
void WritePlayList(TJsonWriter &j, const TPlayList &list) {
  j.Key("total");
  j.Number(list.Total);
  j.Key("repeat");
  j.Bool(list.Repeats());
  j.Key("items");
  j.BeginArray();
  for (const TMusicItemInfo &i : list.Items) {
    j.BeginObject();
    j.Key("start");
    j.Number(i.Start);
    j.Key("end");
    j.Number(i.Start + i.Length);
    WriteSounds(j, i.FileName, i.Start, i.Start + i.Length);
    j.EndObject();
  }
  j.EndArray();
}

void WriteMusic(TJsonWriter &j, const TKelMusicSource &music) {
  j.Key("music");
  j.BeginObject();
  j.Key("form");
  // Records whether the music settings were read in object form or as keys.
  j.String(music.ObjectForm() ? "object" : "keys");
  j.Key("hasSound");
  j.Bool(music.HasSound());
  j.Key("syncMode");
  j.Bool(music.SyncMode);
  j.Key("limitToSlide");
  j.Bool(music.LimitToSlide);
  j.Key("main");
  j.BeginObject();
  WritePlayList(j, music.MainPlaylist);
  j.EndObject();
  j.Key("comments");
  j.BeginArray();
  // Only slides with a non-empty comment appear. Each comment starts with its slide and lasts
  // CommentLength.
  for (int32_t i = 0; i < music.SlideCount(); ++i) {
    const TSlideMusicInfo &s = music.GetSlide(i);
    if (s.Comment.empty()) continue;
    j.BeginObject();
    j.Key("position");
    j.Number(i);
    j.Key("start");
    j.Number(s.Times.Start);
    j.Key("end");
    j.Number(s.Times.Start + s.CommentLength);
    WriteSounds(j, s.Comment, s.Times.Start, s.Times.Start + s.CommentLength);
    j.EndObject();
  }
  j.EndArray();
  j.Key("personal");
  j.BeginArray();
  // Only slides that carry a personal playlist appear.
  for (int32_t i = 0; i < music.SlideCount(); ++i) {
    const TSlideMusicInfo &s = music.GetSlide(i);
    if (!s.Personal) continue;
    j.BeginObject();
    j.Key("position");
    j.Number(i);
    WritePlayList(j, *s.Personal);
    j.EndObject();
  }
  j.EndArray();
  j.Key("skipped");
  j.BeginArray();
  // Problems the music source ran into are written as plain strings under "skipped".
  for (const std::string &p : music.Problems) j.String(p);
  j.EndArray();
  j.EndObject();
}

const char *StateName(TVideoOpenState s) {
  switch (s) {
  case TVideoOpenState::Playable: return "playable";
  case TVideoOpenState::NotPlayable: return "not playable";
  case TVideoOpenState::NotFound: return "not found";
  }
  // Values outside the three listed states are named "not found".
  return "not found";
}

// The clip parameters are written for every clip, including clips that are not playable.
void PrintClipsJson(TJsonWriter &j, const std::vector<TShowClip> &clips) {
  j.Key("clips");
  j.BeginArray();
  for (const TShowClip &c : clips) {
    j.BeginObject();
    j.Key("file");
    j.String(c.File);
    j.Key("guid");
    j.String(c.Guid);
    j.Key("loadFromDisk");
    j.Bool(c.LoadFromDisk);
    j.Key("slides");
    j.BeginArray();
    for (int32_t p : c.Positions) j.Number(p);
    j.EndArray();
    j.Key("state");
    j.String(StateName(c.State));
    j.Key("width");
    j.Number(c.Params.Width);
    j.Key("height");
    j.Number(c.Params.Height);
    j.Key("fps");
    j.Number(c.Params.FramesPerSecond);
    j.Key("frames");
    j.Number(c.Params.FrameCount);
    j.Key("duration");
    j.Number(c.Params.LengthMs());
    j.Key("codec");
    j.String(c.Params.CodecName);
    j.Key("interlaced");
    j.Bool(c.Params.Interlaced);
    j.EndObject();
  }
  j.EndArray();
}

void PrintJson(const std::string &version, TKelSource &model, const std::vector<TSlideRow> &rows,
               const std::optional<TAtReport> &at, const std::vector<TShowClip> &clips) {
  TJsonWriter j;
  j.BeginObject();
  j.Key("kelversion");
  j.String(version);
  j.Key("slideCount");
  j.Number(model.SlideCount);
  j.Key("repeatMode");
  j.String(RepeatName(model.RepeatMode));
  j.Key("totalTime");
  j.Number(model.TotalTime);
  j.Key("effectsEnabled");
  j.Bool(model.EffectsEnabled);
  j.Key("slides");
  j.BeginArray();
  for (const auto &r : rows) {
    j.BeginObject();
    j.Key("position");
    j.Number(r.position);
    j.Key("section");
    j.String(r.section);
    j.Key("start");
    j.Number(r.times.Start);
    j.Key("end");
    j.Number(r.times.End);
    j.Key("effectTime");
    j.Number(r.times.EffectTime);
    j.Key("nextEffectTime");
    j.Number(r.times.NextEffectTime);
    j.Key("endWithNext");
    j.Number(r.times.EndWithNext);
    j.Key("ident");
    j.String(r.times.SlideIdent);
    j.Key("effectClass");
    j.Number(r.effect.effectClass);
    j.Key("effectType");
    j.Number(r.effect.type);
    j.Key("endAction");
    j.String(EndActionName(r.endAction));
    j.Key("loopTime");
    j.Number(r.loopTime);
    j.Key("runApp");
    j.String(r.runApp);
    j.EndObject();
  }
  j.EndArray();
  PrintClipsJson(j, clips);
  // Builds the music view from the model at print time; the table summary builds its own view the
  // same way.
  WriteMusic(j, TKelMusicSource(model));
  if (at) {
    j.Key("at");
    j.BeginObject();
    j.Key("time");
    j.Number(at->time);
    j.Key("positions");
    j.BeginArray();
    // Lists every position from first to last inclusive.
    for (int32_t n = at->first; n <= at->last; ++n) j.Number(n);
    j.EndArray();
    j.Key("drawn");
    // Absent values are written as JSON null, so the keys are always present.
    at->drawn ? j.Number(*at->drawn) : j.Null();
    j.Key("transitionTo");
    at->transitionTo ? j.Number(*at->transitionTo) : j.Null();
    j.Key("elapsed");
    at->elapsed ? j.Number(*at->elapsed) : j.Null();
    j.EndObject();
  }
  j.EndObject();
  std::cout << j.Text() << "\n";
}

// Formats a number through the JSON writer, so the table shows times exactly as the JSON output
// would.
std::string Ms(double v) {
  TJsonWriter j;
  j.Number(v);
  return j.Text();
}

void PrintSummary(const std::string &path, const std::string &version, TKelSource &model,
                  const std::vector<TSlideRow> &rows, const std::optional<TAtReport> &at,
                  const std::vector<TShowClip> &clips) {
  std::cout << "show:        " << path << "\n"
            << "version:     " << version << "\n"
            << "slides:      " << model.SlideCount << "\n"
            << "repeat:      " << RepeatName(model.RepeatMode) << "\n"
            << "total time:  " << Ms(model.TotalTime) << " ms\n"
            << "transitions: " << (model.EffectsEnabled ? "on" : "off") << "\n";
  const TKelMusicSource music(model);
  size_t comments = 0;
  // Counts the slides that have a non-empty comment.
  for (int32_t i = 0; i < music.SlideCount(); ++i) comments += !music.GetSlide(i).Comment.empty();
  std::cout << "sound:       ";
  if (!music.HasSound())
    std::cout << "none\n\n";
  else
    std::cout << music.MainPlaylist.Count() << " music item(s), " << comments << " comment(s)"
              << (music.SyncMode ? ", in step with the slides" : "") << "\n\n";
  // The header widths match the row format below, so the columns line up.
  std::printf("%5s  %-12s %9s %9s %7s %7s %9s  %5s %4s  %-8s %s\n", "pos", "section", "start", "end", "effect", "next",
              "visible", "class", "type", "end", "ident");
  for (const auto &r : rows) {
    std::string end = EndActionName(r.endAction);
    // A loop end action also shows its loop time, for example "loop 500".
    if (r.endAction == 1) end += " " + Ms(r.loopTime);
    std::printf("%5d  %-12s %9s %9s %7s %7s %9s  %5d %4d  %-8s %s%s%s\n", r.position, ToUtf8(r.section).c_str(),
                Ms(r.times.Start).c_str(), Ms(r.times.End).c_str(), Ms(r.times.EffectTime).c_str(),
                Ms(r.times.NextEffectTime).c_str(), Ms(r.times.EndWithNext).c_str(), r.effect.effectClass,
                r.effect.type, end.c_str(), ToUtf8(r.times.SlideIdent).c_str(), r.runApp.empty() ? "" : "  runs ",
                ToUtf8(r.runApp).c_str());
  }
  if (!clips.empty()) {
    std::cout << "\nclips:\n";
    for (const TShowClip &c : clips) {
      std::cout << "  " << ToUtf8(c.File) << (c.Guid.empty() ? "" : "  " + ToUtf8(c.Guid)) << ": "
                << StateName(c.State);
      // Size, rate, frame count, length and codec are printed only for playable clips.
      if (c.State == TVideoOpenState::Playable)
        std::cout << ", " << c.Params.Width << " x " << c.Params.Height << ", " << Ms(c.Params.FramesPerSecond)
                  << " fps, " << c.Params.FrameCount << " frames, " << Ms(c.Params.LengthMs()) << " ms, "
                  << ToUtf8(c.Params.CodecName) << (c.Params.Interlaced ? ", interlaced" : "");
      std::cout << "\n";
    }
  }
  if (at) {
    std::cout << "\nat " << Ms(at->time) << " ms: positions " << at->first << ".." << at->last;
    // With no drawn slide it prints "nothing drawn"; with a transition it prints "transition A ->
    // B"; otherwise it prints "slide A drawn".
    if (!at->drawn) std::cout << ", nothing drawn";
    else if (at->transitionTo)
      std::cout << ", transition " << *at->drawn << " -> " << *at->transitionTo << " (" << Ms(*at->elapsed)
                << " ms in)";
    else
      std::cout << ", slide " << *at->drawn << " drawn";
    std::cout << "\n";
  }
}

// Parses --json, --at and one SHOW, then opens the show. It collects a row per slide, the optional
// --at report and the clip list, and prints them as JSON or as a table. Returns 1 when the show
// cannot be opened and UsageError's status for bad usage.
int Info(const std::vector<std::string> &args) {
  std::string path;
  bool json = false;
  std::optional<double> atTime;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--at") {
      if (i + 1 >= args.size()) return UsageError("info", "--at needs a time in ms");
      double v = 0;
      // The time after --at must pass ParseShowTime; otherwise the bad text is echoed back.
      if (!ParseShowTime(args[++i], v)) return UsageError("info", "bad time: " + args[i]);
      atTime = v;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("info", "unknown option " + args[i]);
    } else if (path.empty()) {
      path = args[i];
    } else {
      return UsageError("info", "expected one SHOW");
    }
  }
  if (path.empty()) return UsageError("info", "expected one SHOW");

  // Seeded before the show is opened so that random transitions repeat between runs.
  RandomSeedFromEnvironment();
  TOpenShow show = OpenShowForCommand(path);
  // The open helper reports its own error, so this path returns 1 without printing.
  if (!show.model) return 1;
  std::string version = ToUtf8(show.locator->KelVersion());
  TKelSource *model = show.model.get();
  std::vector<TSlideRow> rows;
  for (int32_t i = 0; i < model->SlideCount; ++i) {
    TSlideRow r;
    r.position = i;
    const TIniSection *s = model->SlideSection(i);
    // A slide with no section of its own gets a name from its 1-based position, for example
    // position 0 becomes "Slide1".
    r.section = s ? UString(s->Name()) : u"Slide" + FromUtf8(std::to_string(i + 1));
    r.times = model->Slides[static_cast<size_t>(i)];
    r.effect = model->GetSlideEffect(i);
    r.endAction = model->EndAction(i);
    r.loopTime = 0;
    // The loop time is looked up only for the loop end action and stays 0 otherwise.
    if (r.endAction == 1) model->GetEndAction(i, r.loopTime);
    model->GetRunApp(i, r.runApp);
    rows.push_back(std::move(r));
  }
  std::optional<TAtReport> at;
  // The --at report is computed only when a time was given.
  if (atTime) at = At(*model, *atTime);
  const std::vector<TShowClip> clips = ListShowClips(*model);
  if (json)
    PrintJson(version, *model, rows, at, clips);
  else
    PrintSummary(path, version, *model, rows, at, clips);
  return 0;
}

} // namespace

KEL_SUBCOMMAND("info", "show settings, slides and time line",
               "usage: kelshow info SHOW [--json] [--at MS]\n\n"
               "Prints the settings of SHOW (a container or a plain project text): slide count,\n"
               "repeat mode, total time, and a table of the slides with their times,\n"
               "transitions and end actions, its video clips (file, slides showing them, size,\n"
               "frame rate, frame count and duration) and its sound.\n\n"
               "  --json    one JSON object instead of the table; \"music\" holds the main\n"
               "            playlist, the comments per slide and the personal playlists, each\n"
               "            sound with its file, start and end on the time line (ms), where\n"
               "            it begins in its file and its fade envelopes ([time, level] points,\n"
               "            level 1000 = full volume)\n"
               "  --at MS   also which positions are on screen at show time MS, the slide drawn\n"
               "            and the transition running\n\n"
               "Exit status 1 when the show cannot be opened or its time line is invalid.\n"
               "Set KEL_RANDOM_SEED to make random transitions repeatable.\n",
               Info);

} // namespace kel::tool
