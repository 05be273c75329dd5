/*
 * Extends TWavConverter for MPEG audio. Open checks the probed first frame, skips a VBR/Info
 * frame, sizes chunks and opens an mpg123 feed handle. ConvertInput then walks each read frame by
 * frame and feeds only whole frames of the reference stream. The decoded PCM goes into fDecode and
 * then through ConvertBase. Seek resets the decoder and uses LocateStart to find a start frame
 * ahead of the target: WalkFrames with a VBR header, bit-rate arithmetic plus JumpToFrame without.
 * fDropBytes then makes ConvertInput discard the pre-roll. Every mpg123 call runs under
 * TMpg123::Lock().
 */
#include "audio/mpeg_converter.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

namespace {

constexpr size_t kWindow = 64 * 1024;

// Returns 0 when the seek does not land exactly on the position, so callers see no data rather
// than bytes from elsewhere.
int64_t ReadAt(TStream *stream, int64_t position, void *buffer, int64_t count) {
  TStreamWrapper &access = StreamWrapper();
  if (access.Seek(stream, position, TSeekOrigin::Begin) != position) return 0;
  return access.Read(stream, buffer, count);
}

} // namespace

std::mutex &TMpg123::Lock() {
  static std::mutex lock;
  return lock;
}

bool TMpg123::Init() {
  // The function-local static runs mpg123_init once; later calls return the cached result.
  static const bool ok = mpg123_init() == MPG123_OK;
  return ok;
}

TMpegConverter::TMpegConverter(TStream *stream) : TWavConverter(stream) {}

TMpegConverter::~TMpegConverter() {
  if (fHandle) {
    std::lock_guard lock(TMpg123::Lock());
    mpg123_delete(fHandle);
  }
}

// The first call creates and configures the handle; later calls only close the feed. Either way,
// reopening the feed gives a decoder with no state from earlier bytes.
bool TMpegConverter::ResetDecoder() {
  std::lock_guard lock(TMpg123::Lock());
  if (!fHandle) {
    int error = 0;
    fHandle = mpg123_new(nullptr, &error);
    if (!fHandle) return false;
    // Whole frames are fed, so nothing is held back to confirm them; positions are ours,
    // so no gapless trimming; the output format is fixed to the probed one.
    mpg123_param(fHandle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_format_none(fHandle);
    mpg123_format(fHandle, fInfo.Format.SamplesPerSec, fInfo.Format.Channels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
  } else {
    mpg123_close(fHandle);
  }
  return mpg123_open_feed(fHandle) == MPG123_OK;
}

bool TMpegConverter::Open(const TMediaInfo &info) {
  if (!TMpg123::Init()) return false;
  fInfo = info;
  uint8_t head[kMaxMpegFrameSize];
  // Reads at most one largest frame from the data start, fewer when the data is shorter.
  const int64_t got = ReadAt(fStream, info.DataOffset, head, std::min<int64_t>(sizeof head, info.DataSize));
  const auto ref = got >= 4 ? ParseMpegHeader(head) : std::nullopt;
  // Decoding is refused unless a header sits right at the data start and matches the probed rate,
  // 16-bit samples and one or two channels.
  if (!ref || ref->SampleRate() != static_cast<int>(info.Format.SamplesPerSec) || info.Format.BitsPerSample != 16 ||
      (info.Format.Channels != 1 && info.Format.Channels != 2)) {
    KelLog("MPEG: the probed first frame cannot be read back");
    return false;
  }
  fRef = *ref;
  fAudioStart = info.DataOffset;
  const auto tag = ParseMpegVbrHeader(head, static_cast<size_t>(got), fRef);
  // A VBR/Info frame carries no audio, so decoding and seeking start one frame later.
  if (tag) fAudioStart += fRef.FrameSize();
  // The average frame of a constant bit rate, padding spread over the frames.
  fFrameBytes = fRef.SamplesPerFrame() / 8.0 * fRef.BitRate() * 1000.0 / fRef.SampleRate();
  if (info.Mpeg.Vbr == 0 && info.FrameSize > 0)
    SetChunkSize(kChunkFrames * info.FrameSize > kMaxChunkSize + 1 ? kMaxChunkSize : kChunkFrames * info.FrameSize);
  fDecode.SetFormat(info.Format);
  fDecode.Reserve(8192);
  if (!ResetDecoder()) return false;
  return TWavConverter::Open(info);
}

bool TMpegConverter::ReadInput() {
  // A frame carried over from the last read must have room to be completed.
  fInput.Reserve(std::max<uint32_t>(fChunkSize, kMaxMpegFrameSize + 4));
  return TWavConverter::ReadInput();
}

void TMpegConverter::Feed(const uint8_t *data, size_t size) {
  // An empty run is not fed; a refused feed counts as one error.
  if (size > 0 && mpg123_feed(fHandle, data, size) != MPG123_OK) ++fErrors;
}

void TMpegConverter::Decode() {
  // Pulls decoded frames until the decoder needs input, is done or fails, with at most 65536 pulls
  // per call.
  for (int frames = 0; frames < 1 << 16; ++frames) {
    off_t number = 0;
    unsigned char *audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(fHandle, &number, &audio, &bytes);
    if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
      if (bytes > 0 && audio) fDecode.Write(audio, static_cast<uint32_t>(bytes));
      continue;
    }
    // Needing more input is the normal end of a batch; any other non-OK code counts as an error,
    // and only ERR and DONE also stop the loop.
    if (r != MPG123_NEED_MORE) ++fErrors;
    if (r == MPG123_ERR || r == MPG123_NEED_MORE || r == MPG123_DONE) break;
  }
}

bool TMpegConverter::ConvertInput(TLocalBuffer &input) {
  if (!fHandle) return false;
  const uint8_t *data = input.Data();
  const size_t used = input.Used();
  size_t pos = 0;
  try {
    std::lock_guard lock(TMpg123::Lock());
    size_t run = 0; // start of the whole frames not yet fed
    // A valid header of the reference stream moves pos one frame on. Anything else ends the
    // current run of whole frames and triggers a resync from the next byte.
    while (pos + 4 <= used) {
      const auto h = ParseMpegHeader(data + pos);
      if (!h || !SameMpegStream(*h, fRef) || h->FrameSize() < 4) {
        // The run of whole frames before the junk is fed first, so junk bytes never reach the
        // decoder.
        Feed(data + run, pos - run);
        const TMpegSync sync = FindMpegSync(data + pos + 1, used - pos - 1, false, &fRef);
        pos += 1 + sync.Offset;
        run = pos;
        // Without a confirmed frame, pos is the first undecided byte and the rest waits for the
        // next read.
        if (sync.Kind != TMpegSync::Found) break;
        continue;
      }
      if (pos + static_cast<size_t>(h->FrameSize()) > used) break; // completed by the next read
      pos += static_cast<size_t>(h->FrameSize());
    }
    Feed(data + run, pos - run);
    Decode();
  } catch (const std::exception &e) {
    // A failed decode call counts as one that decoded nothing.
    KelLog("MPEG: decoding failed: ", e.what());
    ++fErrors;
  }
  // Only bytes up to pos are consumed; a cut frame or undecided bytes stay in the input.
  input.Consume(static_cast<uint32_t>(pos));
  if (fDropBytes > 0) {
    // Drops at most what has been decoded so far; the remainder of the pre-roll is dropped in
    // later calls.
    const uint32_t drop = static_cast<uint32_t>(std::min<uint64_t>(fDropBytes, fDecode.Used()));
    fDecode.Consume(drop);
    fDropBytes -= drop;
  }
  return ConvertBase(fDecode);
}

int64_t TMpegConverter::MainDataBytes(const TMpegFrameHeader &h) {
  // The header plus side information (XingOffset) and a 2-byte CRC are not reservoir data: an
  // unprotected 417-byte MPEG-1 stereo frame counts 381.
  return std::max<int64_t>(0, h.FrameSize() - h.XingOffset() - (h.Protection ? 2 : 0));
}

int TMpegConverter::ReservoirBytes() const {
  if (fRef.Layer() != 3) return 0;
  return fRef.IsMpeg1() ? 511 : 255; // the width of main_data_begin
}

// Reads windows from fAudioStart and counts frames of the reference stream until it reaches frame
// `target`. It returns −1 when the data ends first.
int64_t TMpegConverter::WalkFrames(int64_t target, int64_t preRollFrames, int64_t &startIndex) {
  const int64_t limit = int64_t{fInfo.DataOffset} + fInfo.DataSize;
  // The positions of the last frames walked and the main data before each (the bytes the
  // bit reservoir counts: frames without their headers and side information).
  constexpr int kRing = 256;
  std::vector<int64_t> ring(kRing), mainData(kRing);
  int64_t mainTotal = 0;
  std::vector<uint8_t> window(kWindow);
  int64_t pos = fAudioStart;
  int64_t index = 0;
  bool found = false;
  while (!found && pos < limit) {
    const int64_t got = ReadAt(fStream, pos, window.data(), std::min<int64_t>(kWindow, limit - pos));
    if (got < 4) break;
    size_t at = 0;
    while (at + 4 <= static_cast<size_t>(got)) {
      const auto h = ParseMpegHeader(window.data() + at);
      if (h && SameMpegStream(*h, fRef)) {
        // Slots are reused modulo kRing, so at most the last 256 frames are remembered and the
        // step-back reaches 255 frames at most.
        ring[index % kRing] = pos + static_cast<int64_t>(at);
        mainData[index % kRing] = mainTotal;
        mainTotal += MainDataBytes(*h);
        if (index == target) {
          found = true;
          break;
        }
        at += static_cast<size_t>(h->FrameSize());
        ++index;
        continue;
      }
      const TMpegSync sync = FindMpegSync(window.data() + at + 1, static_cast<size_t>(got) - at - 1,
                                          pos + got >= limit, &fRef);
      at += 1 + sync.Offset;
      if (sync.Kind != TMpegSync::Found) break;
    }
    // No progress in a window ends the walk instead of reading the same bytes again.
    if (at == 0) break;
    pos += static_cast<int64_t>(at);
  }
  if (!found) return -1;
  // Step back for the pre-roll and until the target's predecessor has a whole reservoir
  // of fed bytes before it.
  const int64_t previous = target > 0 ? mainData[(target - 1) % kRing] : 0;
  int64_t start = target;
  const int64_t oldest = std::max<int64_t>(0, target - (kRing - 1));
  // mainData[target−1] − mainData[start] is the main data of frames start..target−2. With 381
  // bytes per frame and a 511-byte reservoir, that needs start ≤ target − 3, unless the pre-roll
  // asks for more.
  while (start > oldest && (target - start < preRollFrames || previous - mainData[start % kRing] < ReservoirBytes()))
    --start;
  startIndex = start;
  return ring[start % kRing];
}

int64_t TMpegConverter::JumpToFrame(int64_t frameWanted, int64_t &frameIndex) {
  const int64_t limit = int64_t{fInfo.DataOffset} + fInfo.DataSize;
  // Estimates the position from the average frame size; frame 0 needs no search.
  int64_t pos = fAudioStart + std::llrint(frameWanted * fFrameBytes);
  if (pos >= limit) return -1;
  if (frameWanted == 0) {
    frameIndex = 0;
    return fAudioStart;
  }
  // The first header of the usual size confirmed by the next one; padding makes frames
  // one slot shorter (four bytes in layer I).
  const int slot = fRef.Layer() == 1 ? 4 : 1;
  std::vector<uint8_t> window(kWindow);
  for (int tries = 0; tries < 64 && pos < limit; ++tries) {
    const int64_t got = ReadAt(fStream, pos, window.data(), std::min<int64_t>(kWindow, limit - pos));
    // A negative read result is treated as no bytes.
    const TMpegSync sync = FindMpegSync(window.data(), static_cast<size_t>(std::max<int64_t>(got, 0)),
                                        pos + got >= limit, &fRef);
    if (sync.Kind == TMpegSync::None) return -1;
    if (sync.Kind == TMpegSync::NeedMore) {
      pos += std::max<int64_t>(static_cast<int64_t>(sync.Offset), 1);
      continue;
    }
    const int64_t found = pos + static_cast<int64_t>(sync.Offset);
    const int size = ParseMpegHeader(window.data() + sync.Offset)->FrameSize();
    // Accepts the probed frame size or its unpadded size one slot shorter; with no probed size,
    // any confirmed frame counts. The index follows from the distance: 4180 bytes / 417.96 gives
    // frame 10.
    if (fInfo.FrameSize == 0 || size == static_cast<int>(fInfo.FrameSize) ||
        size == static_cast<int>(fInfo.FrameSize) - slot) {
      frameIndex = std::llrint((found - fAudioStart) / fFrameBytes);
      return found;
    }
    // A frame of another size is skipped and the search resumes one byte on, for at most 64 tries.
    pos = found + 1;
  }
  return -1;
}

int64_t TMpegConverter::LocateStart(int64_t target, int64_t preRollFrames, int64_t &startIndex) {
  if (fInfo.Mpeg.Vbr != 0) return WalkFrames(target, preRollFrames, startIndex);
  // A constant bit rate: frames of about fFrameBytes each.
  const double mainPerFrame = std::max(1.0, fFrameBytes - fRef.XingOffset() - (fRef.Protection ? 2 : 0));
  // A 511-byte reservoir over about 382 main bytes per frame needs ceil(1.34) + 1 = 3 frames.
  const int64_t reservoirFrames = static_cast<int64_t>(std::ceil(ReservoirBytes() / mainPerFrame)) + 1;
  const int64_t start = std::max<int64_t>(0, target - std::max(preRollFrames, reservoirFrames));
  // A target whose estimated position lies past the data does not exist, whatever the start frame.
  if (fAudioStart + std::llrint(target * fFrameBytes) >= int64_t{fInfo.DataOffset} + fInfo.DataSize) return -1;
  return JumpToFrame(start, startIndex);
}

void TMpegConverter::Seek(double ms) {
  // Without a byte rate on either side, the seek is ignored.
  if (fOutput.Format().AvgBytesPerSec == 0 && fInfo.Format.AvgBytesPerSec == 0) return;
  if (std::isnan(ms) || ms < 0) ms = 0;
  fInput.Clear();
  fOutput.Clear();
  fDecode.Clear();
  fDropBytes = 0;
  if (fResampler) fResampler->Reset();
  ResetDecoder();
  const int rate = fRef.SampleRate();
  const int spf = fRef.SamplesPerFrame();
  const double capped = std::min(ms, 4.0e12); // far beyond any sound; keeps the arithmetic finite
  // At 1000 ms and 44100 Hz the target sample is 44100, which lies in frame 38 (44100 / 1152). The
  // pre-roll is ceil(4410 / 1152) = 4 frames.
  const int64_t sample = std::llrint(capped / 1000.0 * rate);
  const int64_t target = sample / spf;
  // The pre-roll is limited by ms itself, so a seek near the start asks for less.
  const int64_t preRollFrames = (std::llrint(std::min(capped, kPreRollMs) / 1000.0 * rate) + spf - 1) / spf;
  int64_t startIndex = 0;
  const int64_t at = LocateStart(target, preRollFrames, startIndex);
  if (at < 0) { // beyond the last frame: the sound has ended
    KelLog("MPEG: seek beyond the last frame, ms ", ms);
    // Placing the stream at the data end makes later reads find nothing.
    StreamWrapper().Seek(fStream, int64_t{fInfo.DataOffset} + fInfo.DataSize, TSeekOrigin::Begin);
    fPosition = ms;
    return;
  }
  StreamWrapper().Seek(fStream, at, TSeekOrigin::Begin);
  // With startIndex 34, 44100 − 39168 = 4932 samples are dropped, which is 19728 bytes in 16-bit
  // stereo.
  const int64_t drop = sample - startIndex * spf;
  fDropBytes = drop > 0 ? static_cast<uint64_t>(drop) * fInfo.Format.BlockAlign : 0;
  // If the start frame lies after the wanted sample, the reported position is that frame's time.
  fPosition = drop >= 0 ? ms : startIndex * spf * 1000.0 / rate;
}

} // namespace kel
