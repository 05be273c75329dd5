// TShowExporter: a whole show, or a span of it, into a video file or a picture sequence,
// frame-exact and with its sound. Three stages overlap, joined by bounded queues, so a
// slow stage holds the others back instead of filling memory:
//
//   drawing (the calling thread) — frames drawn offscreen at a fixed rate from the show's
//     own clock; each one read back while the next is drawn and converted for the sink
//     (a video file's YUV) straight from the driver's copy;
//   sound (a thread) — the show's sound track mixed offline by the player's music player;
//   encoding (a thread) — each frame and the sound beneath it encoded and written.
//
// The encoder is the slowest stage. A frame in which nothing changed is not drawn again
// and holds no buffer, so the drawing runs on through still stretches and has the frames
// of the next transition ready before the encoder gets there.
//
// The show plays straight through: slides that wait for a click or pause go on as the
// time line says. Stopping early (the `stop` callback) ends the output cleanly: the frames
// drawn so far and their sound are written and the file is finished, so it plays (the
// encoder may still have up to about 2 s of show to write then).
//
// Prepare and Run on one thread (it becomes the drawing thread); the progress callback is
// called there too. Bad show data draws as the player draws it (placeholders) and never
// fails the export; an output that cannot be written does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "export/export_options.h"

namespace kel {

class TKelSource;
class TExportSink;
class TShowFrameRenderer;
class TShowSoundRenderer;

struct TExportProgress {
  int64_t Frames = 0;      // frames written
  int64_t TotalFrames = 0; // frames to write
  double Elapsed = 0;      // seconds since the start
  double Speed = 0;        // show time written per second of work (1: real time)
  double SecondsLeft = -1; // an estimate; below 0 while unknown
  bool Finished = false;   // the last report of the run
};

class TShowExporter {
public:
  // `model` outlives the exporter.
  TShowExporter(TKelSource &model, TExportOptions options);
  ~TShowExporter();

  // Checks the options, settles the span and the size, opens the output and the offscreen
  // drawing. False with Error() when any of it fails.
  bool Prepare();
  // Draws, mixes and encodes every frame. `stop`, polled before each frame, ends the run
  // early when it returns true; `progress` is told after each frame. True when the output
  // was finished (also after a stop); false with Error() otherwise.
  bool Run(const std::function<bool()> &stop = {},
           const std::function<void(const TExportProgress &)> &progress = {});

  const std::string &Error() const { return fError; }
  const TExportOptions &Options() const { return fOptions; } // the settled options
  int64_t TotalFrames() const { return fTotalFrames; }
  int64_t FramesWritten() const { return fFramesWritten.load(); }
  bool Stopped() const { return fStopped; }

private:
  struct TPipeline;
  void EncodeLoop(TPipeline &p);
  void SoundLoop(TPipeline &p);
  bool Fail(std::string message);

  TKelSource &fModel;
  TExportOptions fOptions;
  std::string fError;
  int64_t fTotalFrames = 0;
  std::atomic<int64_t> fFramesWritten{0};
  bool fStopped = false;
  bool fPrepared = false;
  std::unique_ptr<TExportSink> fSink;
  std::unique_ptr<TShowFrameRenderer> fFrames;
  std::unique_ptr<TShowSoundRenderer> fSound;
};

} // namespace kel
