// TMediaAudioDecoder: decodes one audio stream of an open media file into interleaved
// 16-bit PCM at a fixed rate with one or two channels (more are mixed down), whatever the
// codec's own sample format, layout or mid-stream changes. Used by TMediaLibrary under its
// lock; never directly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace kel {

class TMediaAudioDecoder {
public:
  // The output rate for a source rate: the source's own when it lies in the range the
  // player resamples from, else 48 000 Hz (the decoder converts).
  static int OutputRate(int sourceRate);

  // Nullptr (logged) when the stream has no usable decoder.
  static std::unique_ptr<TMediaAudioDecoder> Open(AVFormatContext *format, int streamIndex, int outRate,
                                                  int outChannels);
  ~TMediaAudioDecoder();
  TMediaAudioDecoder(const TMediaAudioDecoder &) = delete;
  TMediaAudioDecoder &operator=(const TMediaAudioDecoder &) = delete;

  // Copies up to `capacity` bytes (whole frames) of the next decoded audio; 0 at the end
  // of the stream, after too many decoding errors or after a failed seek.
  int32_t Next(uint8_t *buffer, int32_t capacity);
  // The next bytes are those of time `ms` from the stream's start (exact to the sample
  // when the file carries time stamps). False (and the stream ends) when no seek worked.
  bool Seek(double ms);

  int OutRate() const { return fOutRate; }
  int OutChannels() const { return fOutChannels; }

private:
  TMediaAudioDecoder(AVFormatContext *format, int streamIndex, int outRate, int outChannels);
  bool Refill();
  bool Convert(const AVFrame *frame);
  bool SetUpResampler(const AVFrame *frame);
  void DropFramesBefore(const AVFrame *frame, int64_t firstNew);

  AVFormatContext *fFormat;
  int fIndex;
  int fOutRate;
  int fOutChannels;
  AVCodecContext *fCodec = nullptr;
  AVPacket *fPacket = nullptr;
  AVFrame *fFrame = nullptr;
  SwrContext *fSwr = nullptr;
  int fSwrFormat = -1, fSwrRate = 0, fSwrChannels = 0;
  uint64_t fSwrMask = 0;
  std::vector<uint8_t> fPending; // converted, not yet handed out
  size_t fPendingPos = 0;
  bool fDraining = false;
  bool fEnded = false;
  bool fSkipping = false;
  int64_t fSkipTo = 0; // output frames from the stream's start
};

} // namespace kel
