#include "export/show_exporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/show_sound_renderer.h"
#include "core/log.h"
#include "export/bounded_queue.h"
#include "export/frame_sequence_writer.h"
#include "export/media_file_writer.h"
#include "export/show_frame_renderer.h"
#include "model/kel_source.h"

namespace kel {

namespace {

constexpr size_t kSoundChunk = 4410; // 100 ms of sound per hand-over
constexpr size_t kSoundQueue = 20;   // the sound stage runs up to 2 s ahead
// Filled frames between drawing and encoding: as many as fit into kFrameMemory (48 at
// 1280 x 720), at least 3.
constexpr size_t kMinFrames = 3, kMaxFrames = 48;
constexpr size_t kFrameMemory = 96u << 20;
// How far the drawing may run ahead of the encoder besides the filled frames: repeats of
// an unchanged frame, which hold no memory (2 s of frames, at most kMaxLead).
constexpr double kLeadSeconds = 2;
constexpr size_t kMaxLead = 1000;

using TFrame = std::unique_ptr<TExportFrame>;
using TSoundChunk = std::vector<int16_t>;

} // namespace

struct TShowExporter::TPipeline {
  TPipeline(size_t frames, size_t lead) : free(frames), drawn(frames + lead), sound(kSoundQueue) {}
  TBoundedQueue<TFrame> free;  // frames to fill again, back from the encoder
  TBoundedQueue<TFrame> drawn; // filled frames (nullptr: the last one again), waiting for the encoder
  TBoundedQueue<TSoundChunk> sound;
  int64_t soundTarget = 0; // sound frames under every frame of the run
  std::mutex errorLock;
  std::string error; // the encoder's or the sound stage's failure
};

TShowExporter::TShowExporter(TKelSource &model, TExportOptions options)
    : fModel(model), fOptions(std::move(options)) {}

TShowExporter::~TShowExporter() {
  // The drawing goes before the sound renderer: both read the show.
  fFrames.reset();
  fSound.reset();
  fSink.reset();
}

bool TShowExporter::Fail(std::string message) {
  if (fError.empty()) fError = std::move(message);
  return false;
}

bool TShowExporter::Prepare() {
  if (fPrepared) return fError.empty();
  fPrepared = true;
  TExportOptions &o = fOptions;
  TExportFormat format;
  if (!ExportFormatFor(o.Output, format))
    return Fail("unknown kind of output " + o.Output + " (.mp4, .m4v, .mov, .webm, or a name with %d)");
  o.Format = format;
  if (o.FpsNum < 1 || o.FpsDen < 1 || o.FpsNum > 240 * o.FpsDen) return Fail("bad frame rate");
  if (!IsExportPreset(o.Preset)) return Fail("unknown preset " + o.Preset);
  if (o.Crf > MaxCrf(format)) return Fail("--crf goes up to " + std::to_string(MaxCrf(format)));
  if (o.Width == 0 || o.Height == 0) {
    const TGLSize size = TShowFrameRenderer::ShowSize(fModel);
    o.Width = size.Width;
    o.Height = size.Height;
    // 4:2:0 video needs even sides: the show's own size is rounded down to them.
    if (IsVideoFile(format)) {
      o.Width = std::clamp(o.Width & ~1, 2, TMediaFileWriter::kMaxSide);
      o.Height = std::clamp(o.Height & ~1, 2, TMediaFileWriter::kMaxSide);
    }
  }
  // The span: a show that does not repeat ends at its total time, as the player's clock.
  const double end = DefaultSoundTrackEnd(fModel);
  if (!(o.FromMs >= 0)) o.FromMs = 0;
  if (o.ToMs < 0 || (fModel.RepeatMode != TRepeatMode::Repeat && o.ToMs > end)) o.ToMs = end;
  fTotalFrames = ExportFrameCount(o.FromMs, o.ToMs, o.FpsNum, o.FpsDen);
  if (fTotalFrames < 1) return Fail("nothing to export: the span from " + std::to_string(std::llround(o.FromMs)) +
                                    " to " + std::to_string(std::llround(o.ToMs)) + " ms is empty");

  std::string error;
  if (IsVideoFile(format)) {
    TMediaFileParams params;
    params.Path = o.Output;
    params.Format = format;
    params.Width = o.Width;
    params.Height = o.Height;
    params.FpsNum = o.FpsNum;
    params.FpsDen = o.FpsDen;
    params.Crf = o.Crf;
    params.Preset = o.Preset;
    fSink = TMediaFileWriter::Open(params, error);
  } else {
    fSink = TFrameSequenceWriter::Open(o.Output, o.Width, o.Height, error);
  }
  if (!fSink) return Fail(error);
  fFrames = TShowFrameRenderer::Create(fModel, o.Width, o.Height, error);
  if (!fFrames) return Fail(error);
  // Made here, before any other thread reads the show; it then runs on the sound thread.
  if (fSink->HasAudio()) fSound = std::make_unique<TShowSoundRenderer>(fModel);
  return true;
}

void TShowExporter::SoundLoop(TPipeline &p) {
  try {
    const double end = ExportFrameTime(fOptions.FromMs, fTotalFrames, fOptions.FpsNum, fOptions.FpsDen);
    fSound->Start(fOptions.FromMs, end);
    for (;;) {
      TSoundChunk chunk;
      chunk.reserve(2 * kSoundChunk);
      if (fSound->Render(chunk, kSoundChunk) == 0) break;
      if (!p.sound.Push(std::move(chunk))) break; // the encoder has what it needs
    }
  } catch (const std::exception &e) {
    // The rest of the track stays silent; the pictures go on.
    KelLog("Export: the sound track failed: ", e.what());
  }
  p.sound.Close();
}

void TShowExporter::EncodeLoop(TPipeline &p) {
  TSoundChunk pending;
  size_t pendingAt = 0;
  int64_t soundDone = 0;
  bool soundOver = !fSound;
  const std::vector<int16_t> silence(2 * kSoundChunk, 0);
  // The sound beneath the frames written so far (up to `target` sound frames).
  auto pumpSound = [&](int64_t target) -> bool {
    if (!fSink->HasAudio()) return true;
    while (soundDone < target) {
      if (pendingAt == pending.size() / 2 && !soundOver) {
        auto chunk = p.sound.Pop();
        if (chunk) {
          pending = std::move(*chunk);
          pendingAt = 0;
        } else {
          soundOver = true;
        }
      }
      const int64_t want = target - soundDone;
      size_t n;
      const int16_t *from;
      if (pendingAt < pending.size() / 2) {
        n = static_cast<size_t>(std::min<int64_t>(want, static_cast<int64_t>(pending.size() / 2 - pendingAt)));
        from = pending.data() + 2 * pendingAt;
        pendingAt += n;
      } else {
        // A track that ended early (or failed) goes on as silence under the pictures.
        n = static_cast<size_t>(std::min<int64_t>(want, static_cast<int64_t>(kSoundChunk)));
        from = silence.data();
      }
      if (!fSink->WriteAudio(from, n)) return false;
      soundDone += static_cast<int64_t>(n);
    }
    return true;
  };

  bool ok = true;
  int64_t frames = 0;
  // The frame written last goes back to be filled again only once a newer one is written:
  // the sink still holds its pictures for repeats until then.
  TFrame last;
  while (auto frame = p.drawn.Pop()) {
    if (ok) {
      ok = pumpSound(ExportSoundFrames(frames + 1, fOptions.FpsNum, fOptions.FpsDen)) &&
           (*frame ? fSink->WriteVideo(**frame) : fSink->RepeatVideo());
      if (ok) fFramesWritten.store(++frames);
    }
    if (!ok) {
      // Nothing more can be written: the drawing stops at its next hand-over.
      p.drawn.Abort();
      p.free.Abort();
      break;
    }
    if (*frame) {
      if (last) p.free.Push(std::move(last));
      last = std::move(*frame);
    }
  }
  // The sound stage is done with: what it still makes is not needed.
  if (ok) ok = pumpSound(ExportSoundFrames(frames, fOptions.FpsNum, fOptions.FpsDen));
  p.sound.Abort();
  if (!fSink->Finish()) ok = false;
  if (!ok) {
    std::lock_guard lock(p.errorLock);
    p.error = fSink->Error();
  }
}

bool TShowExporter::Run(const std::function<bool()> &stop,
                        const std::function<void(const TExportProgress &)> &progress) {
  if (!Prepare()) return false;
  if (!fSink) return Fail("the export ran already");
  const TExportOptions &o = fOptions;
  const size_t frames = std::clamp<size_t>(kFrameMemory / std::max<size_t>(fSink->FrameBytes(), 1), kMinFrames, kMaxFrames);
  const auto lead = static_cast<size_t>(std::clamp(kLeadSeconds * o.FpsNum / o.FpsDen, 1.0, double(kMaxLead)));
  TPipeline p(frames, lead);

  const auto started = std::chrono::steady_clock::now();
  auto report = [&](bool finished) {
    if (!progress) return;
    TExportProgress r;
    r.Frames = fFramesWritten.load();
    r.TotalFrames = fTotalFrames;
    r.Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double showSeconds = static_cast<double>(r.Frames) * o.FpsDen / o.FpsNum;
    if (r.Elapsed > 0) r.Speed = showSeconds / r.Elapsed;
    if (r.Frames > 0 && r.Elapsed > 0)
      r.SecondsLeft = static_cast<double>(fTotalFrames - r.Frames) * r.Elapsed / static_cast<double>(r.Frames);
    r.Finished = finished;
    progress(r);
  };

  std::thread sound;
  if (fSound) sound = std::thread([&] { SoundLoop(p); });
  std::thread encoder([&] { EncodeLoop(p); });

  std::string drawError;
  // A frame to fill: one given back by the encoder, a new one while fewer than `frames`
  // were made, else the next one the encoder gives back. Nothing when the encoder gave up.
  size_t made = 0;
  auto frameToFill = [&]() -> TFrame {
    if (auto frame = p.free.TryPop()) return std::move(*frame);
    if (made < frames) {
      if (TFrame frame = fSink->NewFrame()) {
        ++made;
        return frame;
      }
      if (made == 0) {
        drawError = "out of memory";
        return nullptr;
      }
    }
    auto frame = p.free.Pop();
    return frame ? std::move(*frame) : nullptr;
  };
  // Fills a frame from `pixels` (or from the oldest read-back) and hands it to the encoder;
  // false when the encoder gave up or the frame could not be read or filled.
  auto handOver = [&](const TPixelBuffer *pixels) -> bool {
    TFrame frame = frameToFill();
    if (!frame) return false;
    bool used = false, filled = false;
    auto fill = [&](const TPixelView &view) {
      used = true;
      return filled = fSink->FillFrame(view, *frame);
    };
    if (!(pixels ? fill(pixels->View()) : fFrames->UseRead(fill))) {
      drawError = used && !filled ? "cannot convert a drawn frame" : "cannot read a drawn frame back";
      return false;
    }
    return p.drawn.Push(std::move(frame));
  };
  bool drawing = true;
  bool readQueued = false; // the frame drawn last waits in the read-back ring
  TPixelBuffer direct;     // a frame read at once, when the ring cannot take it
  for (int64_t i = 0; i < fTotalFrames && drawing; ++i) {
    if (stop && stop()) {
      fStopped = true;
      break;
    }
    if (!fFrames->Draw(ExportFrameTime(o.FromMs, i, o.FpsNum, o.FpsDen))) {
      // Nothing changed: no drawing, no read, no conversion, no buffer; the frame before
      // goes first.
      if (readQueued) drawing = handOver(nullptr);
      readQueued = false;
      drawing = drawing && p.drawn.Push(nullptr);
    } else {
      // The driver draws this frame while the one before is converted.
      fFrames->Submit();
      if (readQueued) drawing = handOver(nullptr);
      readQueued = drawing && fFrames->QueueRead();
      if (drawing && !readQueued) {
        drawing = fFrames->Read(direct) && handOver(&direct);
        if (!drawing && drawError.empty() && !p.drawn.Aborted()) drawError = "cannot read a drawn frame back";
      }
    }
    report(false);
  }
  if (drawing && readQueued) handOver(nullptr);
  p.drawn.Close();
  encoder.join();
  // The sound stage ends once its queue is aborted (the encoder did that) or its track is done.
  if (sound.joinable()) sound.join();
  fFrames.reset();
  fSound.reset();
  fSink.reset();
  report(true);
  if (!p.error.empty()) return Fail(p.error);
  if (!drawError.empty()) return Fail(drawError);
  return true;
}

} // namespace kel
