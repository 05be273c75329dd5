/*
 * Decodes Ogg Vorbis through libvorbisfile, with callbacks that route its reads, seeks and tells
 * to the borrowed TStream. ProbeOggVorbis opens the stream once to fill the media record and
 * closes it again. TOggConverter::Open reopens the stream and keeps the OggVorbis_File in TState
 * for the converter's lifetime. ConvertInput fills fDecode with 16-bit PCM, straight from ov_read
 * while the links match the output channel count and otherwise from ov_read_float with its own
 * mix, then hands the bytes to the base converter. Seek empties every buffer before repositioning,
 * so no audio from before the jump follows it.
 */
#include "audio/ogg_converter.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

namespace {

constexpr uint32_t kDecodeBytes = 16384; // PCM decoded per ConvertInput
constexpr int kMaxHoles = 64;             // consecutive damaged packets before giving up

// Returns whole items read, as fread does; a negative result from the wrapper becomes 0, which
// libvorbisfile reads as the end of the data.
size_t ReadCallback(void *ptr, size_t size, size_t count, void *source) {
  if (size == 0 || count == 0) return 0;
  const int64_t got = StreamWrapper().Read(static_cast<TStream *>(source), ptr, static_cast<int64_t>(size * count));
  return static_cast<size_t>(std::max<int64_t>(got, 0)) / size;
}

int SeekCallback(void *source, ogg_int64_t offset, int whence) {
  // Any whence other than SEEK_SET or SEEK_CUR is treated as SEEK_END.
  const TSeekOrigin origin = whence == SEEK_SET ? TSeekOrigin::Begin
                             : whence == SEEK_CUR ? TSeekOrigin::Current
                                                  : TSeekOrigin::End;
  return StreamWrapper().Seek(static_cast<TStream *>(source), offset, origin) < 0 ? -1 : 0;
}

long TellCallback(void *source) { return static_cast<long>(StreamWrapper().Position(static_cast<TStream *>(source))); }

int CloseCallback(void *) { return 0; } // the stream belongs to the caller

const ov_callbacks kCallbacks = {&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};

bool OpenVorbis(TStream *stream, OggVorbis_File &file) {
  // Rewinds first, so the open starts at byte 0 wherever the stream was left.
  if (StreamWrapper().Seek(stream, 0, TSeekOrigin::Begin) != 0) return false;
  return ov_open_callbacks(stream, &file, nullptr, 0, kCallbacks) == 0;
}

// Left and right weights of channel `c` of `n` in Vorbis channel order.
void MixWeights(int n, int c, float &left, float &right) {
  // Indexed by channel count. Entries 0 to 2 are null, but the only caller gets here only with
  // three or more channels. For six channels the letters read L, C, R, l, r, E: C feeds both sides
  // at 0.7071 and E feeds neither.
  static const char *kLayouts[] = {nullptr, nullptr, nullptr, "LCR", "LRlr", "LCRlr", "LCRlrE", "LCRlrCE", "LCRlrlrE"};
  // Past eight channels, even channels go left and odd ones go right.
  const char kind = n <= 8 ? kLayouts[n][c] : (c % 2 ? 'R' : 'L');
  left = right = 0;
  switch (kind) {
  case 'L': case 'l': left = 1; break;
  case 'R': case 'r': right = 1; break;
  case 'C': left = right = 0.7071f; break;
  default: break; // the low-frequency channel is left out
  }
}

int16_t ToPcm16(float v) {
  if (!(v == v)) return 0; // NaN
  // Scales by 32768 and clamps, so 1.0 gives 32767 and -1.0 gives -32768.
  const float s = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrint(s));
}

} // namespace

struct TOggConverter::TState {
  OggVorbis_File File{};
  // Set only after ov_open_callbacks has succeeded, so the destructor clears File only when it was
  // opened.
  bool Open = false;
  long Rate = 0;
  int Channels = 0; // output: 1 or 2
  int Holes = 0;
  bool MixDown = false; // the links have another channel count than the output
  ~TState() {
    if (Open) ov_clear(&File);
  }
};

bool ProbeOggVorbis(TStream *stream, TMediaInfo &info) {
  OggVorbis_File file{};
  if (!OpenVorbis(stream, file)) {
    KelLog("Ogg: not an Ogg Vorbis stream");
    return false;
  }
  const vorbis_info *vi = ov_info(&file, -1);
  // Only rates from 1000 to 192000 Hz with at least one channel are accepted.
  bool ok = vi && vi->channels >= 1 && vi->rate >= 1000 && vi->rate <= 192000;
  if (ok) {
    const double seconds = ov_time_total(&file, -1);
    const int64_t size = StreamWrapper().Size(stream);
    info.CodecType = kCodecOgg;
    // The record is mono only when ov_info reports one channel; anything wider is announced as
    // stereo and mixed down while decoding.
    info.Format = MakePcmFormat(vi->channels == 1 ? 1 : 2, static_cast<uint32_t>(vi->rate), 16);
    info.DataOffset = 0;
    // The whole stream size, clamped to 0..UINT32_MAX, stands as the data size, with offset 0,
    // because the decoder reads the file itself.
    info.DataSize = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
    // The duration is rounded to ms and capped at INT32_MAX; an unknown or zero total gives 0.
    info.Duration = seconds > 0 ? static_cast<int32_t>(std::min(std::nearbyint(seconds * 1000), 2147483647.0)) : 0;
  } else {
    KelLog("Ogg: unplayable Vorbis format");
  }
  ov_clear(&file);
  return ok;
}

TOggConverter::TOggConverter(TStream *stream) : TWavConverter(stream) {}

TOggConverter::~TOggConverter() = default;

bool TOggConverter::Open(const TMediaInfo &info) {
  fState = std::make_unique<TState>();
  if (!OpenVorbis(fStream, fState->File)) {
    fState.reset();
    return false;
  }
  fState->Open = true;
  const vorbis_info *vi = ov_info(&fState->File, -1);
  // When this fails, fState stays with Open set, and its destructor clears the file. The record
  // must carry the stream's own rate.
  if (!vi || vi->rate != static_cast<long>(info.Format.SamplesPerSec) || vi->channels < 1) return false;
  fState->Rate = vi->rate;
  // The output channel count follows the record, not the stream: 1 for mono, 2 otherwise.
  fState->Channels = info.Format.Channels == 1 ? 1 : 2;
  // When set, ConvertInput uses the float path from the first packet on.
  fState->MixDown = vi->channels != fState->Channels;
  const TWaveFormat pcm = MakePcmFormat(static_cast<uint16_t>(fState->Channels), static_cast<uint32_t>(vi->rate), 16);
  TMediaInfo copy = info;
  // The base converter is opened with the decoded 16-bit format instead of the record's format.
  copy.Format = pcm;
  fDecode.SetFormat(pcm);
  fDecode.Reserve(kDecodeBytes + 8192 * 4);
  return TWavConverter::Open(copy);
}

void TOggConverter::Seek(double ms) {
  fInput.Clear();
  fOutput.Clear();
  fDecode.Clear();
  if (fResampler) fResampler->Reset();
  fEnded = false;
  if (std::isnan(ms) || ms < 0) ms = 0;
  fPosition = ms;
  if (!fState) return;
  // ms is capped at 4e12 so the sample index stays within ogg_int64_t; for example, 1500 ms at
  // 44100 Hz gives sample 66150.
  const double sample = std::nearbyint(std::min(ms, 4.0e12) / 1000.0 * fState->Rate);
  if (ov_pcm_seek(&fState->File, static_cast<ogg_int64_t>(sample)) != 0) {
    if (sample > 0) KelLog("Ogg: seek beyond the end or failed at ms ", ms);
    // A failed seek to sample 0 does not end the sound. A failed seek past 0 does, so ConvertInput
    // returns false at once.
    fEnded = sample > 0;
  }
}

// The input buffer goes unused because libvorbisfile pulls the data through the callbacks.
bool TOggConverter::ConvertInput(TLocalBuffer &) {
  if (!fState || fEnded) return false;
  const int out = fState->Channels;
  // Links with the output's channel count go through libvorbis's own 16-bit conversion.
  while (fDecode.Used() < kDecodeBytes && !fState->MixDown) {
    fDecode.Reserve(kDecodeBytes);
    int link = 0;
    // The arguments ask for little-endian (0), 16-bit (2), signed (1) samples; link receives the
    // index of the link the bytes came from.
    const long bytes = ov_read(&fState->File, reinterpret_cast<char *>(fDecode.WritePosition()),
                               static_cast<int>(fDecode.FreeSpace()), 0, 2, 1, &link);
    // Damaged packets are skipped until more than kMaxHoles come in a row; any good read resets
    // the count.
    if (bytes == OV_HOLE || bytes == OV_EBADLINK) {
      if (++fState->Holes > kMaxHoles) {
        KelLog("Ogg: too many damaged packets");
        fEnded = true;
        break;
      }
      continue;
    }
    if (bytes <= 0) {
      fEnded = true;
      break;
    }
    fState->Holes = 0;
    const vorbis_info *vi = ov_info(&fState->File, link);
    if (!vi || vi->rate != fState->Rate) {
      KelLog("Ogg: a chained stream changes its rate; the sound ends there");
      fEnded = true;
      break;
    }
    // After this break, the float loop below continues from the next packet in the same call.
    if (vi->channels != out) { // a link of another layout: mixed from here on (this piece is lost)
      fState->MixDown = true;
      break;
    }
    fDecode.Commit(static_cast<uint32_t>(bytes));
  }
  // Once MixDown is set this loop serves the rest of the stream, taking up to 1024 float frames
  // per read.
  while (fDecode.Used() < kDecodeBytes && fState->MixDown && !fEnded) {
    float **pcm = nullptr;
    int link = 0;
    const long frames = ov_read_float(&fState->File, &pcm, 1024, &link);
    if (frames == OV_HOLE || frames == OV_EBADLINK) {
      if (++fState->Holes > kMaxHoles) {
        KelLog("Ogg: too many damaged packets");
        fEnded = true;
        break;
      }
      continue;
    }
    if (frames <= 0) { // the end, or an error past repair
      fEnded = true;
      break;
    }
    fState->Holes = 0;
    const vorbis_info *vi = ov_info(&fState->File, link);
    if (!vi || vi->rate != fState->Rate || vi->channels < 1) {
      KelLog("Ogg: a chained stream changes its rate; the sound ends there");
      fEnded = true;
      break;
    }
    const int n = vi->channels;
    // Each frame takes the output channel count times 2 bytes.
    fDecode.Reserve(static_cast<uint32_t>(frames * out * 2));
    auto *o = reinterpret_cast<int16_t *>(fDecode.WritePosition());
    for (long i = 0; i < frames; ++i) {
      if (n == out) {
        for (int c = 0; c < n; ++c) *o++ = ToPcm16(pcm[c][i]);
      } else if (out == 1) { // not reached: a mono output comes from mono links only
        *o++ = ToPcm16(pcm[0][i]);
      } else if (n == 1) {
        const int16_t v = ToPcm16(pcm[0][i]);
        *o++ = v;
        *o++ = v;
      } else {
        // Each side is a weighted average of the channels that feed it; for six channels, left =
        // (L + 0.7071·C + l) / 2.7071.
        float l = 0, r = 0, wl = 0, wr = 0;
        for (int c = 0; c < n; ++c) {
          float a, b;
          MixWeights(n, c, a, b);
          l += a * pcm[c][i];
          r += b * pcm[c][i];
          wl += a;
          wr += b;
        }
        *o++ = ToPcm16(wl > 0 ? l / wl : 0);
        *o++ = ToPcm16(wr > 0 ? r / wr : 0);
      }
    }
    fDecode.Commit(static_cast<uint32_t>(frames * out * 2));
  }
  // An empty buffer here means the end came with nothing left to hand on.
  if (fDecode.Empty()) return false;
  // Bytes that ConvertBase leaves in fDecode count toward kDecodeBytes on the next call.
  return ConvertBase(fDecode);
}

} // namespace kel
