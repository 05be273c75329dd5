/*
 * Turns one audio stream into interleaved signed 16-bit PCM. Next hands out bytes from fPending,
 * and when they are used up Refill pulls frames through the shared decode loop. Convert feeds each
 * frame to a resampler that SetUpResampler rebuilds whenever the frame's sample format, rate or
 * layout changes. Seek repositions the demuxer, flushes the codec and sets fSkipping, so that
 * DropFramesBefore trims the first converted samples back to the requested time.
 */
#include "media/media_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "media/decode_loop.h"

namespace kel {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;

} // namespace

// Example: 44100 and 8000 are kept as they are; 0 or 384000 lie outside 1000..192000 and give
// 48000.
int TMediaAudioDecoder::OutputRate(int sourceRate) {
  return sourceRate >= kMinRate && sourceRate <= kMaxRate ? sourceRate : 48000;
}

TMediaAudioDecoder::TMediaAudioDecoder(AVFormatContext *format, int streamIndex, int outRate, int outChannels)
    : fFormat(format), fIndex(streamIndex), fOutRate(outRate), fOutChannels(outChannels) {}

TMediaAudioDecoder::~TMediaAudioDecoder() {
  swr_free(&fSwr);
  av_frame_free(&fFrame);
  av_packet_free(&fPacket);
  avcodec_free_context(&fCodec);
}

std::unique_ptr<TMediaAudioDecoder> TMediaAudioDecoder::Open(AVFormatContext *format, int streamIndex, int outRate,
                                                             int outChannels) {
  if (!format || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return nullptr;
  if (outChannels < 1 || outChannels > 2 || outRate < kMinRate || outRate > kMaxRate) return nullptr;
  const AVCodecParameters *par = format->streams[streamIndex]->codecpar;
  const AVCodec *codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    KelLog("Media library: no decoder for audio codec ", avcodec_get_name(par->codec_id));
    return nullptr;
  }
  std::unique_ptr<TMediaAudioDecoder> d(new TMediaAudioDecoder(format, streamIndex, outRate, outChannels));
  d->fCodec = avcodec_alloc_context3(codec);
  d->fPacket = av_packet_alloc();
  d->fFrame = av_frame_alloc();
  // Returning nullptr destroys the partly built decoder, and its destructor frees whatever had
  // been allocated.
  if (!d->fCodec || !d->fPacket || !d->fFrame) return nullptr;
  if (avcodec_parameters_to_context(d->fCodec, par) < 0) return nullptr;
  d->fCodec->thread_count = 1; // the player runs one decoder per sound already
  d->fCodec->pkt_timebase = format->streams[streamIndex]->time_base;
  if (avcodec_open2(d->fCodec, codec, nullptr) < 0) {
    KelLog("Media library: cannot open the audio decoder ", codec->name);
    return nullptr;
  }
  return d;
}

int32_t TMediaAudioDecoder::Next(uint8_t *buffer, int32_t capacity) {
  const int32_t block = fOutChannels * 2;
  if (!buffer || capacity < block) return 0;
  if (fPendingPos >= fPending.size()) {
    fPending.clear();
    fPendingPos = 0;
    if (!Refill()) return 0;
  }
  const size_t available = fPending.size() - fPendingPos;
  // Only whole frames are copied: with a block of 4 bytes and a capacity of 1023, at most 1020
  // bytes go out even when more are pending.
  const size_t n = std::min<size_t>(available, static_cast<size_t>(capacity / block * block));
  std::copy_n(fPending.data() + fPendingPos, n, buffer);
  fPendingPos += n;
  return static_cast<int32_t>(n);
}

bool TMediaAudioDecoder::Refill() {
  int errors = 0;
  while (ReceiveNextFrame(fFormat, fCodec, fPacket, fIndex, fFrame, fDraining, fEnded, errors)) {
    errors = 0;
    Convert(fFrame);
    av_frame_unref(fFrame);
    // A frame can yield no bytes (a failed conversion, or all of it dropped after a seek), so
    // decoding goes on until something is pending.
    if (fPending.size() > fPendingPos) return true;
  }
  if (errors > kMaxDecodeErrors) KelLog("Media library: audio stream ended after repeated decoding errors");
  return false;
}

bool TMediaAudioDecoder::SetUpResampler(const AVFrame *frame) {
  const int channels = frame->ch_layout.nb_channels;
  // The mask only counts for native-order layouts; other orders compare by channel count alone,
  // with a mask of 0.
  const uint64_t mask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  if (fSwr && fSwrFormat == frame->format && fSwrRate == frame->sample_rate && fSwrChannels == channels &&
      fSwrMask == mask)
    return true;
  swr_free(&fSwr);
  fSwrFormat = -1;
  if (channels < 1 || channels > 64 || frame->sample_rate <= 0 || frame->format < 0) return false;
  // A layout that is not native is replaced by the default layout for its channel count.
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    av_channel_layout_copy(&in, &frame->ch_layout);
  else
    av_channel_layout_default(&in, channels);
  AVChannelLayout out{};
  av_channel_layout_default(&out, fOutChannels);
  const int r = swr_alloc_set_opts2(&fSwr, &out, AV_SAMPLE_FMT_S16, fOutRate, &in,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (r < 0 || swr_init(fSwr) < 0) {
    swr_free(&fSwr);
    return false;
  }
  fSwrFormat = frame->format;
  fSwrRate = frame->sample_rate;
  fSwrChannels = channels;
  fSwrMask = mask;
  return true;
}

bool TMediaAudioDecoder::Convert(const AVFrame *frame) {
  if (frame->nb_samples <= 0 || !SetUpResampler(frame)) return false;
  const int block = fOutChannels * 2;
  // room is the resampler's upper bound on the samples the next conversion can output, which sizes
  // the append below.
  const int room = swr_get_out_samples(fSwr, frame->nb_samples);
  if (room <= 0) return false;
  const size_t start = fPending.size();
  fPending.resize(start + static_cast<size_t>(room) * block);
  uint8_t *out = fPending.data() + start;
  const int got = swr_convert(fSwr, &out, room, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
  fPending.resize(start + static_cast<size_t>(std::max(got, 0)) * block);
  // start / block is the frame index where this frame's samples begin, so only the newly converted
  // samples can be trimmed.
  if (fSkipping) DropFramesBefore(frame, static_cast<int64_t>(start / block));
  return got > 0;
}

// After a seek the demuxer lands on a packet at or before the target; the frames before
// the target are dropped so that the next byte handed out is the asked-for time.
void TMediaAudioDecoder::DropFramesBefore(const AVFrame *frame, int64_t firstNew) {
  const int block = fOutChannels * 2;
  const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (pts == AV_NOPTS_VALUE) { // nothing to measure against: take the data as it comes
    fSkipping = false;
    return;
  }
  const AVStream *st = fFormat->streams[fIndex];
  const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const double seconds = static_cast<double>(pts - origin) * av_q2d(st->time_base);
  // frameStart is this frame's position in output frames. Example: at 48000 Hz, a pts of 90000 in
  // a 1/90000 time base with origin 0 is 1 s, or 48000; an fSkipTo of 48480 then drops its first
  // 480 frames.
  const int64_t frameStart = std::llrint(seconds * fOutRate);
  const int64_t produced = static_cast<int64_t>(fPending.size() / block) - firstNew;
  const int64_t drop = std::clamp<int64_t>(fSkipTo - frameStart, 0, produced);
  if (drop > 0) {
    const size_t at = static_cast<size_t>(firstNew) * block;
    fPending.erase(fPending.begin() + static_cast<ptrdiff_t>(at),
                   fPending.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(drop) * block));
  }
  // Skipping ends at the first frame that keeps any sample; a frame lying wholly before the target
  // leaves it on for the next one.
  if (drop < produced) fSkipping = false;
}

bool TMediaAudioDecoder::Seek(double ms) {
  if (!(ms > 0)) ms = 0; // also NaN
  const AVStream *st = fFormat->streams[fIndex];
  const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const double tb = av_q2d(st->time_base);
  fPending.clear();
  fPendingPos = 0;
  fDraining = false;
  fEnded = false;
  swr_free(&fSwr);
  fSwrFormat = -1;
  bool ok = false;
  // The upper bound keeps the cast to int64 in range, and a time base that is not positive skips
  // the timestamp seek.
  if (tb > 0 && ms / 1000.0 / tb < 9.0e18) {
    const int64_t ts = origin + static_cast<int64_t>(ms / 1000.0 / tb);
    ok = av_seek_frame(fFormat, fIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
         av_seek_frame(fFormat, fIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
  }
  if (!ok && ms == 0) // formats without a time index still rewind by bytes
    ok = av_seek_frame(fFormat, fIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
  // The codec is flushed whatever the outcome, so no frame decoded before the seek comes out after
  // it.
  avcodec_flush_buffers(fCodec);
  if (!ok) {
    KelLog("Media library: audio seek failed at ms ", ms);
    fEnded = true;
    return false;
  }
  // fSkipTo counts output frames from the stream's start: 1500 ms at 44100 Hz gives 66150.
  fSkipTo = std::llrint(ms / 1000.0 * fOutRate);
  fSkipping = true;
  return true;
}

} // namespace kel
