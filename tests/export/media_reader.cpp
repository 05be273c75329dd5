/*
 * Decodes a media file with FFmpeg so tests can inspect what an export wrote. It records the
 * container and codec names, the frame rate, size and duration, and converts every video frame to
 * packed RGB24 with its time in seconds. From audio it keeps only the first channel, as floats,
 * timed from the first audio frame. ReadMedia sends each packet to its stream's decoder, drains
 * both decoders at the end of the file and sorts the frames by time. SoundOnset and Peak then
 * search that audio by sample time.
 */
#include "media_reader.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kel::test {

// A sample's time is AudioStart + index / AudioRate: sample 4410 at 44100 Hz after a 0.5 s start
// is at 0.6 s. Returns -1 when no sample reaches level.
double TDecodedMedia::SoundOnset(float level) const {
  for (size_t i = 0; i < Audio.size(); ++i)
    if (std::fabs(Audio[i]) >= level) return AudioStart + static_cast<double>(i) / AudioRate;
  return -1;
}

// The window is half-open, [from, to), and the result is 0 when no sample falls in it.
float TDecodedMedia::Peak(double from, double to) const {
  float peak = 0;
  for (size_t i = 0; i < Audio.size(); ++i) {
    const double t = AudioStart + static_cast<double>(i) / AudioRate;
    if (t >= from && t < to) peak = std::max(peak, std::fabs(Audio[i]));
  }
  return peak;
}

namespace {

// Owns one stream's decoder context; the destructor frees it even when Open fails part way.
struct TDecoder {
  AVCodecContext *codec = nullptr;
  int stream = -1;
  ~TDecoder() { avcodec_free_context(&codec); }
  bool Open(AVFormatContext *format, AVMediaType type) {
    // stream stays negative when the file has no stream of this type.
    stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodecParameters *par = format->streams[stream]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    codec = avcodec_alloc_context3(decoder);
    codec->pkt_timebase = format->streams[stream]->time_base;
    // Fails if either copying the parameters or opening the codec fails.
    return avcodec_parameters_to_context(codec, par) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0;
  }
};

} // namespace

bool ReadMedia(const std::string &path, TDecodedMedia &out, std::string &error) {
  // Reset first so that fields from an earlier read never mix into this one.
  out = {};
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path;
    return false;
  }
  // Closes the input on every return after this point, errors included.
  struct TClose {
    AVFormatContext *&f;
    ~TClose() { avformat_close_input(&f); }
  } close{format};
  if (avformat_find_stream_info(format, nullptr) < 0) {
    error = "no stream information";
    return false;
  }
  out.Format = format->iformat->name;
  // Duration is only set when the container reports a positive value in AV_TIME_BASE units.
  if (format->duration > 0) out.Duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  TDecoder video, audio;
  // A file without a decodable video stream fails, while audio is optional.
  if (!video.Open(format, AVMEDIA_TYPE_VIDEO)) {
    error = "no video stream";
    return false;
  }
  const AVStream *vs = format->streams[video.stream];
  out.VideoCodec = video.codec->codec->name;
  out.RateNum = vs->avg_frame_rate.num;
  out.RateDen = vs->avg_frame_rate.den;
  // nb_frames is the container's own count and can be 0 when it stores none.
  out.StreamFrames = vs->nb_frames;
  out.Width = video.codec->width;
  out.Height = video.codec->height;
  const bool hasAudio = audio.Open(format, AVMEDIA_TYPE_AUDIO);
  if (hasAudio) {
    out.AudioCodec = audio.codec->codec->name;
    out.AudioRate = audio.codec->sample_rate;
  }
  SwsContext *scale = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  bool firstAudio = true;
  // Pulls every frame the decoder has ready; it runs after each accepted packet and once more
  // after each flush.
  auto takeFrames = [&](TDecoder &d) {
    while (avcodec_receive_frame(d.codec, frame) >= 0) {
      const AVRational tb = format->streams[d.stream]->time_base;
      // Frames without a timestamp are put at 0; t converts the pts by the stream's time base.
      const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
      const double t = static_cast<double>(pts) * tb.num / tb.den;
      if (&d == &video) {
        // Source and target share the same size and use point sampling, so only the pixel format
        // changes. The cached context is reused while the input format stays the same.
        scale = sws_getCachedContext(scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                     nullptr);
        // The input matrix follows the frame's BT.709 tag and its range follows the JPEG (full)
        // tag; the output is full range. Zero brightness and 1 << 16 contrast and saturation leave
        // values unscaled.
        const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scale, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        // Packed rows with no padding, width × 3 bytes each, which matches the stride given to
        // sws_scale.
        std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t *planes[1] = {rgb.data()};
        const int strides[1] = {frame->width * 3};
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
        out.Frames.push_back(std::move(rgb));
        out.FrameTimes.push_back(t);
      } else {
        // Later audio times are counted in samples from this first frame's time.
        if (firstAudio) out.AudioStart = t;
        firstAudio = false;
        for (int i = 0; i < frame->nb_samples; ++i) {
          float v = 0;
          switch (frame->format) {
          case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float *>(frame->extended_data[0])[i]; break;
          // Interleaved samples step by the channel count, so index i × channels is the first
          // channel's sample. Any other format pushes 0.
          case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(frame->extended_data[0])[i * frame->ch_layout.nb_channels]; break;
          // 16-bit samples are divided by 32768 to fall in -1 to 1.
          case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t *>(frame->extended_data[0])[i] / 32768.0f; break;
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t *>(frame->extended_data[0])[i * frame->ch_layout.nb_channels] / 32768.0f; break;
          default: break;
          }
          out.Audio.push_back(v);
        }
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // Packets from other streams, or audio packets when no audio decoder opened, go to no decoder.
    TDecoder *d = packet->stream_index == video.stream ? &video
                  : hasAudio && packet->stream_index == audio.stream ? &audio
                                                                     : nullptr;
    if (d && avcodec_send_packet(d->codec, packet) >= 0) takeFrames(*d);
    av_packet_unref(packet);
  }
  // A null packet starts draining so that frames the decoder still holds come out.
  avcodec_send_packet(video.codec, nullptr);
  takeFrames(video);
  if (hasAudio) {
    avcodec_send_packet(audio.codec, nullptr);
    takeFrames(audio);
  }
  // Presentation order (B-frames come out in it already; this only guards the check).
  std::vector<size_t> order(out.Frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return out.FrameTimes[a] < out.FrameTimes[b]; });
  TDecodedMedia sorted = out;
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.Frames[i] = std::move(out.Frames[order[i]]);
    sorted.FrameTimes[i] = out.FrameTimes[order[i]];
  }
  out = std::move(sorted);
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return true;
}

} // namespace kel::test
