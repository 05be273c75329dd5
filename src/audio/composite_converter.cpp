/*
 * Mixes the pieces listed in a composite descriptor into one 16-bit stereo stream. Open parses the
 * descriptor and builds one TCompositePiece per item, sorted by start. Seek and OpenAhead open
 * each piece's file, decoder and, if needed, resampler only shortly before it is heard, and move
 * it from Waiting to Opened or Active. ConvertInput makes one block per call: it stages each
 * active piece, sums it through its envelopes into 64-bit accumulators, applies the main volume
 * and clamps to 16 bits. A piece that fails or ends is finished and its resources returned.
 */
#include "audio/composite_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/log.h"

namespace kel {

namespace {

// Source bytes asked of a piece's decoder at once, at most.
constexpr uint32_t kMaxPull = 1u << 20;
// Rounds of decoding that bring nothing before a piece is given up.
constexpr int kMaxIdlePulls = 64;

int64_t ClampSample(double v) { return std::llround(std::clamp(v, -1e12, 1e12)); }

// One sample through a piece's combined gain. Every gain other than exactly 1 is applied:
// passing gains near 1 unscaled would make a cross-fade step by up to 1 %.
int64_t Scaled(int32_t s, double gain, bool unity) {
  // Exactly unity passes the sample through, and gains at or below 0.00001 give 0. Others are
  // scaled and rounded, so 0.5 turns 1001 into 501, because llround rounds halves away from zero.
  if (unity) return s;
  if (gain > 0.00001) return ClampSample(gain * s);
  return 0;
}

} // namespace

// ---- TCompositePiece ----

TCompositePiece::~TCompositePiece() { Close(); }

// Returns the stream through the handlers and resets the piece to unopened, so OpenItem can open
// it again. Failed and State are left alone.
void TCompositePiece::Close() {
  Converter.reset();
  Resampler.reset();
  if (Stream) StreamWrapper().Close(Handlers, this, std::move(Stream));
  Staging.Clear();
  Open = false;
  DecoderEnded = false;
}

// ---- TCompositeConverter ----

TCompositeConverter::TCompositeConverter(TStreamHandlers handlers, TPlaybackServices services,
                                         UStringView descriptor)
    : TWavConverter(nullptr), fHandlers(std::move(handlers)), fServices(std::move(services)),
      fDescriptor(descriptor) {}

TCompositeConverter::~TCompositeConverter() = default;

bool TCompositeConverter::Open(const TMediaInfo &info) {
  (void)info;
  // A descriptor that cannot be parsed fails Open before any piece is built.
  if (!fParams.Read(fDescriptor)) return false;
  fTotalFrames = CompositeFrameOf(fParams.Duration);
  fItems.clear();
  for (const TCompositeItem &item : fParams.Items) {
    auto piece = std::make_unique<TCompositePiece>(item);
    piece->Handlers = fHandlers;
    piece->StartFrame = CompositeFrameOf(piece->TimeLine);
    // A piece is cut at the composite's end. A 10 s piece placed at 55 s in a 60 s composite lasts
    // 5 s, and one placed past the end gets 0.
    piece->LengthMs = std::max(0.0, std::min(piece->Duration, fParams.Duration - piece->TimeLine));
    piece->Envelopes.Prepare(piece->LengthMs);
    piece->Staging.SetFormat(kOutputFormat);
    fItems.push_back(std::move(piece));
  }
  // Seek and OpenAhead depend on ascending start order to stop at the first piece too far ahead.
  // stable_sort keeps descriptor order among equal starts.
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const auto &a, const auto &b) { return a->TimeLine < b->TimeLine; });
  if (fParams.MainVolume) fParams.MainVolume->Prepare(fParams.Duration);
  TMediaInfo own;
  fParams.FillMediaInfo(own);
  fAcc.assign(2 * size_t{kBlockFrames}, 0);
  fBlock.assign(2 * size_t{kBlockFrames}, 0);
  return TWavConverter::Open(own);
}

size_t TCompositeConverter::CountIn(TCompositePiece::TState state) const {
  return static_cast<size_t>(
      std::count_if(fItems.begin(), fItems.end(), [state](const auto &i) { return i->State == state; }));
}

void TCompositeConverter::FinishItem(TCompositePiece &item) {
  item.State = TCompositePiece::TState::Finished;
  item.BlockOffset = -1;
  item.Close();
}

// Opens the file, probes it and builds a converter, plus a resampler when the format differs from
// kOutputFormat. Any failure is logged with its reason and leaves the piece closed and Failed,
// which stops retries until Seek clears the flag.
void TCompositeConverter::OpenItem(TCompositePiece &item) {
  if (item.Open || item.Failed) return;
  const UString &name = item.FileName;
  TStreamWrapper &access = StreamWrapper();
  const char *why = nullptr;
  try {
    item.Stream = access.Open(fHandlers, &item, name);
    if (!item.Stream) {
      why = "not found";
    } else {
      TMediaInfo info;
      if (!fServices.ExtractMediaInfo(item.Stream.get(), name, info) || info.CodecType == kCodecUnknown) {
        why = "not a sound";
      } else {
        if (info.RiffWrapped && info.CodecType == kCodecMpeg && info.DataOffset != 0) {
          access.Close(fHandlers, &item, std::move(item.Stream));
          item.Stream = access.OpenShifted(fHandlers, &item, name, info.DataOffset);
          info.DataOffset = 0;
        }
        if (item.Stream) item.Converter = fServices.CreateConverter(item.Stream.get(), name, info);
        if (!item.Converter || !item.Converter->Open(info)) {
          why = "no decoder";
        } else if (!(item.Converter->OutputFormat() == kOutputFormat)) {
          item.Resampler = std::make_unique<TRateConverter>(item.Converter->OutputFormat());
          if (!item.Resampler->Valid()) why = "a layout that cannot be mixed";
        }
        item.Info = info;
      }
    }
  } catch (const std::exception &e) {
    KelLog("Composite sound: opening ", name, " failed: ", e.what());
    why = "an error";
  }
  if (why) {
    KelLog("Composite sound: the piece ", name, " is skipped (", why, ")");
    item.Close();
    item.Failed = true;
    return;
  }
  item.Open = true;
}

// The envelopes get the composite frame relative to the piece's start, which is negative for a
// piece not yet begun. The decoder seeks to BeginTime plus the time into the piece, clamped at 0.
void TCompositeConverter::PositionItem(TCompositePiece &item, double intoItemMs) {
  item.Staging.Clear();
  item.DecoderEnded = false;
  item.BlockOffset = -1;
  item.Envelopes.Seek(fFrame - item.StartFrame);
  try {
    item.Converter->Seek(item.BeginTime + std::max(0.0, intoItemMs));
    if (item.Resampler) item.Resampler->Reset();
  } catch (const std::exception &e) {
    KelLog("Composite sound: seeking ", item.FileName, " failed: ", e.what());
    item.Close();
    item.Failed = true;
  }
}

// Rebuilds every piece for position ms. Pieces starting beyond kOpenAheadMs wait closed, and
// pieces already over finish. The rest are opened and positioned: Active if begun before fFrame,
// Opened otherwise.
void TCompositeConverter::Seek(double ms) {
  fSought = true;
  if (!(ms > 0)) ms = 0; // also NaN
  fFrame = std::min(CompositeFrameOf(ms), fTotalFrames);
  const int64_t ahead = CompositeFrameOf(ms + kOpenAheadMs);
  bool beyond = false;
  for (auto &p : fItems) {
    TCompositePiece &item = *p;
    item.Failed = false;
    item.BlockOffset = -1;
    const int64_t end = item.StartFrame + CompositeFrameOf(item.LengthMs);
    if (beyond || item.StartFrame > ahead) {
      // Too far ahead: waits, and gives back what it held.
      beyond = true;
      item.State = TCompositePiece::TState::Waiting;
      item.Close();
      continue;
    }
    if (end <= fFrame) {
      FinishItem(item);
      continue;
    }
    OpenItem(item);
    if (item.Open) PositionItem(item, ms - item.TimeLine);
    if (!item.Open) {
      FinishItem(item);
      continue;
    }
    item.State = item.StartFrame >= fFrame ? TCompositePiece::TState::Opened : TCompositePiece::TState::Active;
  }
  if (fParams.MainVolume) fParams.MainVolume->Seek(fFrame);
  fPosition = ms;
  fInput.Clear();
  fOutput.Clear();
}

// Runs after every block. It opens Waiting pieces that now fall within kOpenAheadMs, so their
// files are ready before they are mixed.
void TCompositeConverter::OpenAhead() {
  const int64_t ahead = fFrame + CompositeFrameOf(kOpenAheadMs);
  for (auto &p : fItems) {
    TCompositePiece &item = *p;
    if (item.StartFrame > ahead) break;
    if (item.State != TCompositePiece::TState::Waiting) continue;
    OpenItem(item);
    if (item.Open) PositionItem(item, static_cast<double>(fFrame - item.StartFrame) * 1000.0 / kOutputRate);
    if (!item.Open) {
      FinishItem(item);
      continue;
    }
    // A piece whose start has already passed joins at once, from the matching position.
    item.State = item.StartFrame >= fFrame ? TCompositePiece::TState::Opened : TCompositePiece::TState::Active;
  }
}

// Pulls decoded audio into the piece's staging until it holds `bytes`. Once the decoder has ended,
// or no converter exists, the shortfall is padded with Fill, so at least `bytes` are staged on
// return.
void TCompositeConverter::FillStaging(TCompositePiece &item, uint32_t bytes) {
  int idle = 0;
  while (item.Staging.Used() < bytes) {
    if (!item.Converter || item.DecoderEnded) {
      item.Staging.Fill(0, bytes - item.Staging.Used());
      return;
    }
    TWavConverter &conv = *item.Converter;
    const TWaveFormat &src = conv.OutputFormat();
    const uint64_t needFrames = (bytes - item.Staging.Used()) / kOutputFrameBytes;
    // Source frames are scaled by the rate ratio plus 2, then clamped between one source frame and
    // kMaxPull bytes. For example, 1000 frames at a 44100 Hz output from a 22050 Hz source ask
    // 502.
    const uint64_t srcFrames = needFrames * src.SamplesPerSec / kOutputRate + 2;
    const uint32_t ask = static_cast<uint32_t>(
        std::clamp<uint64_t>(srcFrames * src.BlockAlign, src.BlockAlign, kMaxPull));
    const uint32_t before = item.Staging.Used();
    const bool more = conv.Render(ask);
    TLocalBuffer &out = conv.Output();
    const uint32_t padded = std::min(conv.PaddedBytes(), out.Used());
    const uint32_t real = out.Used() - padded;
    const bool ended = !more || padded > 0;
    const uint32_t block = std::max<uint32_t>(1, src.BlockAlign);
    // Only whole source frames are passed on; a partial frame stays in the converter's output
    // unless the decoder ended.
    const uint32_t whole = real - real % block;
    if (!item.Resampler) {
      item.Staging.Write(out.Data(), whole);
    } else {
      item.Resampled.clear();
      item.Resampler->Convert(out.Data(), whole, item.Resampled);
      if (ended) item.Resampler->Finish(item.Resampled);
      const uint64_t size = uint64_t{item.Resampled.size()} * sizeof(int16_t);
      // Resampled data that would exceed the staging capacity ends the piece, and the next pass
      // pads with silence.
      if (size > TLocalBuffer::kMaxCapacity - item.Staging.Used()) {
        item.DecoderEnded = true;
        continue;
      }
      item.Staging.Write(item.Resampled.data(), static_cast<uint32_t>(size));
    }
    out.Consume(ended ? out.Used() : whole);
    if (ended) item.DecoderEnded = true;
    // kMaxIdlePulls rounds that add nothing end the piece, so a decoder that yields no data cannot
    // stall the mix.
    if (item.Staging.Used() == before && ++idle >= kMaxIdlePulls) item.DecoderEnded = true;
  }
}

// Sums one block of the piece into fAcc, starting at its BlockOffset. For example, a piece joining
// at offset 300 is staged and summed only for the frames from 300 to the block's end.
void TCompositeConverter::MixItem(TCompositePiece &item) {
  const int64_t offset = std::max<int64_t>(0, item.BlockOffset);
  const uint32_t frames = kBlockFrames - static_cast<uint32_t>(offset);
  FillStaging(item, frames * kOutputFrameBytes);
  const uint8_t *data = item.Staging.Data();
  const int64_t rel = fFrame + offset - item.StartFrame;
  bool envelopesEnded = false;
  for (uint32_t f = 0; f < frames; ++f) {
    bool unity = true, ended = false;
    const double gain = item.Envelopes.GainAt(rel + f, unity, ended);
    if (ended) {
      envelopesEnded = true;
      break;
    }
    const uint8_t *p = data + size_t{f} * kOutputFrameBytes;
    int64_t *acc = fAcc.data() + 2 * (static_cast<size_t>(offset) + f);
    acc[0] += Scaled(static_cast<int16_t>(p[0] | (p[1] << 8)), gain, unity);
    acc[1] += Scaled(static_cast<int16_t>(p[2] | (p[3] << 8)), gain, unity);
  }
  // The whole span is consumed even when the envelopes ended early, since the piece is finished
  // below.
  item.Staging.Consume(frames * kOutputFrameBytes);
  item.BlockOffset = -1;
  // A decoder end finishes the piece only once its staged audio is used up.
  if (envelopesEnded || (item.DecoderEnded && item.Staging.Used() == 0)) FinishItem(item);
}

// Ignores the passed buffer and writes one block to fOutput. It returns false once fFrame reaches
// the total, and the last block carries only the frames remaining.
bool TCompositeConverter::ConvertInput(TLocalBuffer &) {
  if (!fSought) Seek(0);
  if (fFrame >= fTotalFrames) return false;
  const uint32_t deliver = static_cast<uint32_t>(std::min<int64_t>(kBlockFrames, fTotalFrames - fFrame));
  std::fill(fAcc.begin(), fAcc.end(), 0);

  // Pieces that begin inside this block join it at their own frame.
  for (auto &p : fItems) {
    TCompositePiece &item = *p;
    // An Opened piece that starts before the block's end turns Active. For example, a start 100
    // frames into the block gives BlockOffset 100.
    if (item.State == TCompositePiece::TState::Opened && item.StartFrame < fFrame + kBlockFrames) {
      item.State = TCompositePiece::TState::Active;
      item.BlockOffset = std::max<int64_t>(0, item.StartFrame - fFrame);
    }
  }
  for (auto &p : fItems) {
    TCompositePiece &item = *p;
    if (item.State != TCompositePiece::TState::Active) continue;
    try {
      MixItem(item);
    } catch (const std::exception &e) {
      KelLog("Composite sound: the piece ", item.FileName, " ends: ", e.what());
      FinishItem(item);
    }
  }
  if (fParams.MainVolume) {
    for (uint32_t f = 0; f < deliver; ++f) {
      bool unity = true, ended = false;
      const double gain = fParams.MainVolume->GainAt(fFrame + f, unity, ended);
      // Frames at unity keep their sums, and gains below 0.001 mute the frame.
      if (unity) continue;
      for (int c = 0; c < 2; ++c) {
        int64_t &v = fAcc[2 * size_t{f} + c];
        v = gain < 0.001 ? 0 : ClampSample(gain * static_cast<double>(v));
      }
    }
  }
  // Clamping the 64-bit sums makes overlapping loud pieces clip rather than wrap: 20000 plus 20000
  // becomes 32767.
  for (uint32_t i = 0; i < 2 * deliver; ++i)
    fBlock[i] = static_cast<int16_t>(std::clamp<int64_t>(fAcc[i], -32768, 32767));
  fOutput.Write(fBlock.data(), deliver * kOutputFrameBytes);
  // fFrame is capped at fTotalFrames, so the last short block ends exactly at the total and the
  // next call returns false.
  fFrame = std::min(fFrame + kBlockFrames, fTotalFrames);
  fPosition = static_cast<double>(fFrame) * 1000.0 / kOutputRate;
  OpenAhead();
  return true;
}

} // namespace kel
