// TMpegConverter: plays MPEG audio (codec type 4) through libmpg123's feed-and-pull
// interface. Only whole frames of the probed stream reach the decoder: each read is
// walked frame by frame, junk between frames is skipped by a resync that needs two
// consistent headers, and a frame cut by the end of a read waits for the next one. The
// VBR or "Info" frame in front of the audio is never fed.
//
// Positions are counted in frames of the stream (every fed frame decodes to its samples
// per frame), so a seek lands on the exact sample: the stream is positioned at least
// 100 ms, and at least a full bit reservoir, ahead of the target (by walking frames with
// a VBR header, by the bit rate without), the decoder rebuilds its state there and the
// pre-roll is dropped.
//
// One thread at a time, like every converter. All libmpg123 calls of all converters run
// under one process-wide lock (TMpg123).
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/mpeg_header.h"
#include "audio/wav_converter.h"

struct mpg123_handle_struct;

namespace kel {

// The shared MPEG decoder state: library set-up once, one lock for every call.
class TMpg123 {
public:
  static std::mutex &Lock();
  // Initialises the library once per process; false when it cannot be used.
  static bool Init();
};

class TMpegConverter : public TWavConverter {
public:
  static constexpr uint32_t kMaxChunkSize = 4096;
  static constexpr double kPreRollMs = 100;
  static constexpr int kChunkFrames = 6;

  explicit TMpegConverter(TStream *stream);
  ~TMpegConverter() override;

  // False when the record's first frame cannot be read back or the decoder cannot start.
  bool Open(const TMediaInfo &info) override;
  void Seek(double ms) override;
  bool ReadInput() override;
  bool ConvertInput(TLocalBuffer &input) override;

  // Bytes of decoder errors seen so far (frames the decoder refused).
  uint64_t DecoderErrors() const { return fErrors; }

private:
  bool ResetDecoder();
  // The byte position of the frame to start decoding from so that frame `target` and
  // all after it decode exactly (at least `preRollFrames` before it, and enough bytes
  // before its predecessor for the bit reservoir), and that frame's index; −1 when the
  // data holds no frame `target`.
  int64_t LocateStart(int64_t target, int64_t preRollFrames, int64_t &startIndex);
  int64_t WalkFrames(int64_t target, int64_t preRollFrames, int64_t &startIndex);
  int64_t JumpToFrame(int64_t frameWanted, int64_t &frameIndex);
  // Bytes a layer III frame may take from the frames before it.
  int ReservoirBytes() const;
  // Bytes of a frame that the bit reservoir counts.
  static int64_t MainDataBytes(const TMpegFrameHeader &h);
  void Feed(const uint8_t *data, size_t size);
  void Decode();

  mpg123_handle_struct *fHandle = nullptr;
  TMpegFrameHeader fRef;       // the stream's first frame
  int64_t fAudioStart = 0;     // first audio frame (after a VBR/"Info" frame)
  double fFrameBytes = 0;      // average bytes per frame (constant bit rate)
  TLocalBuffer fDecode;
  uint64_t fDropBytes = 0;
  uint64_t fErrors = 0;
};

} // namespace kel
