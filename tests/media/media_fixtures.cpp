/*
 * Builds media test data in memory with FFmpeg. TMemoryFile backs custom AVIO contexts through the
 * write, read and seek callbacks, so muxers can seek back into what they wrote and demuxers can
 * read a byte vector. EncodeMedia gives each audio track an encoder and a format-only resampler,
 * feeds the tracks in turns so the muxer interleaves them, then flushes and writes the trailer.
 * ReferenceDecode decodes the best audio stream to 16-bit interleaved samples for comparison.
 * EncodeVideo draws each picture in YUV420P, either number stripes that ReadFrameNumber can read
 * back or busy texture, converts it to the encoder's format and muxes the result.
 */
#include "media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kel::test {

namespace {

struct TMemoryFile {
  TBytes Bytes;
  int64_t Pos = 0;
};

// Grows the vector when a write reaches past its end. A write after a seek back overwrites bytes
// in place, which is what a trailer that patches the header needs.
int WritePacket(void *opaque, uint8_t *buf, int size) {
  auto *f = static_cast<TMemoryFile *>(opaque);
  if (f->Bytes.size() < static_cast<size_t>(f->Pos + size)) f->Bytes.resize(f->Pos + size);
  std::memcpy(f->Bytes.data() + f->Pos, buf, size);
  f->Pos += size;
  return size;
}

int ReadPacket(void *opaque, uint8_t *buf, int size) {
  auto *f = static_cast<TMemoryFile *>(opaque);
  // Reads at most what lies between Pos and the end. Zero or negative means the position is at or
  // past the end, which is reported as AVERROR_EOF rather than 0.
  const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(f->Bytes.size()) - f->Pos);
  if (n <= 0) return AVERROR_EOF;
  std::memcpy(buf, f->Bytes.data() + f->Pos, n);
  f->Pos += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void *opaque, int64_t offset, int whence) {
  auto *f = static_cast<TMemoryFile *>(opaque);
  const int64_t size = static_cast<int64_t>(f->Bytes.size());
  // AVSEEK_FORCE is masked off so that a forced seek is treated like a plain one. AVSEEK_SIZE
  // returns the length without moving Pos.
  switch (whence & ~AVSEEK_FORCE) {
  case AVSEEK_SIZE: return size;
  case SEEK_SET: f->Pos = offset; break;
  case SEEK_CUR: f->Pos += offset; break;
  case SEEK_END: f->Pos = size + offset; break;
  default: return -1;
  }
  return f->Pos;
}

// Per-track encoding state. The destructor frees the resampler and codec context, while Stream
// belongs to the format context. Next counts sample frames (one sample per channel), not int16
// values. It doubles as the pts, because the time base is 1/rate.
struct TEncoder {
  AVCodecContext *Codec = nullptr;
  SwrContext *Swr = nullptr;
  AVStream *Stream = nullptr;
  const TAudioTrack *Track = nullptr;
  int64_t Next = 0; // frames handed to the encoder
  bool Flushed = false;
  ~TEncoder() {
    swr_free(&Swr);
    avcodec_free_context(&Codec);
  }
};

// Moves every packet the encoder has ready into the muxer. EAGAIN (needs more input) and EOF
// (fully flushed) both end the loop with success. Timestamps are rescaled because
// avformat_write_header may change the stream's time base away from the codec's.
bool Drain(AVFormatContext *oc, TEncoder &e, AVPacket *pkt) {
  while (true) {
    int r = avcodec_receive_packet(e.Codec, pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    av_packet_rescale_ts(pkt, e.Codec->time_base, e.Stream->time_base);
    pkt->stream_index = e.Stream->index;
    if (av_interleaved_write_frame(oc, pkt) < 0) return false;
  }
}

} // namespace

std::vector<int16_t> Sine(int rate, int channels, int frames, double hz, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  // Sample i of channel c is amplitude·sin(2π·hz·i/rate + 0.7c), rounded to nearest. Channel 1
  // thus leads channel 0 by 0.7 rad, so swapped channels show up in comparisons.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * hz * i / rate + c * 0.7)));
  return s;
}

bool HasEncoder(const char *name) { return avcodec_find_encoder_by_name(name) != nullptr; }

TBytes EncodeMedia(const std::string &muxer, const std::vector<TAudioTrack> &tracks) {
  TMemoryFile out;
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, muxer.c_str(), nullptr) < 0) return {};
  // The guard also frees the AVIO buffer through pb->buffer, because the AVIO context may have
  // swapped the buffer it was given. It runs on every early return below.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocGuard(oc, [](AVFormatContext *c) {
    if (c->pb) {
      av_freep(&c->pb->buffer);
      avio_context_free(&c->pb);
    }
    avformat_free_context(c);
  });
  std::vector<std::unique_ptr<TEncoder>> encoders;
  for (const TAudioTrack &t : tracks) {
    const AVCodec *codec = avcodec_find_encoder_by_name(t.Codec.c_str());
    if (!codec) return {};
    auto e = std::make_unique<TEncoder>();
    e->Track = &t;
    e->Codec = avcodec_alloc_context3(codec);
    // Uses the encoder's first supported sample format, or S16 when the encoder lists none.
    e->Codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    e->Codec->sample_rate = t.Rate;
    av_channel_layout_default(&e->Codec->ch_layout, t.Channels);
    e->Codec->bit_rate = t.BitRate;
    if (t.Quality >= 0) {
      e->Codec->flags |= AV_CODEC_FLAG_QSCALE;
      // Quality mode: FF_QP2LAMBDA × quality selects the fixed-quality scale instead of BitRate.
      e->Codec->global_quality = FF_QP2LAMBDA * t.Quality;
    }
    e->Codec->time_base = AVRational{1, t.Rate};
    e->Codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Muxers that flag AVFMT_GLOBALHEADER need the codec setup in extradata, not repeated in the
    // stream. The flag must be set before avcodec_open2.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) e->Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e->Codec, codec, nullptr) < 0) return {};
    e->Stream = avformat_new_stream(oc, nullptr);
    // Copied after avcodec_open2, so the stream's parameters include whatever extradata the
    // encoder produced when it opened.
    avcodec_parameters_from_context(e->Stream->codecpar, e->Codec);
    e->Stream->time_base = e->Codec->time_base;
    // Input and output share the layout and rate, so the resampler only converts interleaved S16
    // into the encoder's sample format, which may be planar or float.
    if (swr_alloc_set_opts2(&e->Swr, &e->Codec->ch_layout, e->Codec->sample_fmt, t.Rate, &e->Codec->ch_layout,
                            AV_SAMPLE_FMT_S16, t.Rate, 0, nullptr) < 0 ||
        swr_init(e->Swr) < 0)
      return {};
    encoders.push_back(std::move(e));
  }
  // A 64 KiB write buffer in front of WritePacket. The format context's guard releases it.
  auto *buffer = static_cast<uint8_t *>(av_malloc(65536));
  oc->pb = avio_alloc_context(buffer, 65536, 1, &out, nullptr, &WritePacket, &SeekMemory);
  if (avformat_write_header(oc, nullptr) < 0) return {};
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  bool ok = true;
  // Feed the tracks in step so that the muxer interleaves them.
  for (bool more = true; more && ok;) {
    more = false;
    for (auto &e : encoders) {
      const int64_t total = static_cast<int64_t>(e->Track->Samples.size()) / e->Track->Channels;
      if (e->Flushed) continue;
      more = true;
      // After the last frame a null frame flushes the encoder. Draining then collects the delayed
      // packets, and Flushed skips this track in later passes.
      if (e->Next >= total) {
        avcodec_send_frame(e->Codec, nullptr);
        e->Flushed = true;
        ok = Drain(oc, *e, pkt);
        continue;
      }
      // A frame_size of 0 means the encoder accepts any size, so 1024 is used as the block.
      const int frameSize = e->Codec->frame_size > 0 ? e->Codec->frame_size : 1024;
      const int n = static_cast<int>(std::min<int64_t>(frameSize, total - e->Next));
      av_frame_unref(frame);
      const int caps = e->Codec->codec->capabilities;
      const bool shortLast = n < frameSize && (caps & AV_CODEC_CAP_SMALL_LAST_FRAME);
      // Example: frameSize 1024 with 1500 frames gives n = 1024, then n = 476. An encoder without
      // the variable-size or small-last-frame capability still gets 1024 samples, and the silence
      // below fills the 548 that swr_convert does not write.
      frame->nb_samples = (caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || shortLast ? n : frameSize;
      frame->format = e->Codec->sample_fmt;
      frame->sample_rate = e->Track->Rate;
      av_channel_layout_copy(&frame->ch_layout, &e->Codec->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0) {
        ok = false;
        break;
      }
      av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, e->Track->Channels, e->Codec->sample_fmt);
      // Next counts frames, so the int16 offset is Next × channels.
      const uint8_t *in = reinterpret_cast<const uint8_t *>(e->Track->Samples.data() + e->Next * e->Track->Channels);
      swr_convert(e->Swr, frame->extended_data, n, &in, n);
      frame->pts = e->Next;
      e->Next += n;
      // A failure here ends the outer loop. The trailer is then skipped and the function returns
      // empty.
      ok = avcodec_send_frame(e->Codec, frame) >= 0 && Drain(oc, *e, pkt);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  if (!ok || av_write_trailer(oc) < 0) return {};
  // Pushes the bytes still held in the AVIO buffer into out before out is copied.
  avio_flush(oc->pb);
  return out.Bytes;
}

std::vector<int16_t> ReferenceDecode(const TBytes &file, int *rate, int *channels) {
  TMemoryFile in;
  in.Bytes = file;
  auto *buffer = static_cast<uint8_t *>(av_malloc(65536));
  // Write flag 0 and no write callback: a read-only context over a copy of the file.
  AVIOContext *io = avio_alloc_context(buffer, 65536, 0, &in, &ReadPacket, nullptr, &SeekMemory);
  AVFormatContext *fc = avformat_alloc_context();
  fc->pb = io;
  std::vector<int16_t> result;
  if (avformat_open_input(&fc, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(fc, nullptr) >= 0) {
    const int index = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
      const AVCodecParameters *par = fc->streams[index]->codecpar;
      AVCodecContext *cc = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
      avcodec_parameters_to_context(cc, par);
      avcodec_open2(cc, cc->codec, nullptr);
      // Mono stays mono, and every other layout is mixed to the default stereo layout. The caller
      // learns this count through `channels`.
      const int outChannels = par->ch_layout.nb_channels == 1 ? 1 : 2;
      if (rate) *rate = par->sample_rate;
      if (channels) *channels = outChannels;
      AVPacket *pkt = av_packet_alloc();
      AVFrame *frame = av_frame_alloc();
      SwrContext *swr = nullptr;
      // The resampler is built at the first decoded frame because only then are the frame's real
      // sample format and layout known. The output keeps the input rate.
      auto take = [&] {
        while (avcodec_receive_frame(cc, frame) == 0) {
          if (!swr) {
            AVChannelLayout out{};
            av_channel_layout_default(&out, outChannels);
            swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            swr_init(swr);
          }
          const size_t at = result.size();
          // Grows the result for a full frame, then shrinks it to the frames swr_convert actually
          // delivered, treating a negative return as 0.
          result.resize(at + static_cast<size_t>(frame->nb_samples) * outChannels);
          uint8_t *o = reinterpret_cast<uint8_t *>(result.data() + at);
          const int got = swr_convert(swr, &o, frame->nb_samples, const_cast<const uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
          result.resize(at + static_cast<size_t>(std::max(got, 0)) * outChannels);
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(fc, pkt) >= 0) {
        // Packets of other streams are dropped. Every packet is unreferenced whether it was sent
        // or not.
        if (pkt->stream_index == index) avcodec_send_packet(cc, pkt);
        av_packet_unref(pkt);
        take();
      }
      // A null packet puts the decoder into draining mode, and the last take() collects its
      // remaining frames.
      avcodec_send_packet(cc, nullptr);
      take();
      swr_free(&swr);
      av_frame_free(&frame);
      av_packet_free(&pkt);
      avcodec_free_context(&cc);
    }
  }
  avformat_close_input(&fc);
  // The format context does not free a caller-supplied pb, so the buffer and AVIO context are
  // released here.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return result;
}

// ---- video ----

void DrawFrameNumber(uint8_t *y, int pitch, int width, int height, int index) {
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      // Stripe width is width / kNumberBits. With width 160 each stripe is 16 columns, so x = 37
      // gives bit 2. The min keeps the last column from reaching bit kNumberBits.
      const int bit = std::min(kNumberBits - 1, x * kNumberBits / width);
      y[static_cast<size_t>(row) * pitch + x] = ((index >> bit) & 1) ? kStripeLight : kStripeDark;
    }
}

int ReadFrameNumber(const uint8_t *y, int pitch, int width, int height) {
  int number = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const int x0 = bit * width / kNumberBits, x1 = (bit + 1) * width / kNumberBits;
    // Only the middle half of each stripe is measured, a quarter trimmed from each side and from
    // the top and bottom, so blurred stripe edges do not count. With width 160, bit 3 spans 48–64
    // and is sampled over 52–60.
    const int l = x0 + (x1 - x0) / 4, r = x1 - (x1 - x0) / 4;
    int64_t sum = 0, n = 0;
    for (int row = height / 4; row < height - height / 4; ++row)
      for (int x = l; x < std::max(r, l + 1); ++x, ++n) sum += y[static_cast<size_t>(row) * pitch + x];
    if (n == 0) return -1;
    const double mean = static_cast<double>(sum) / n;
    // 85 and 170 split 0–255 into thirds between the dark 40 and light 215 levels. A mean in the
    // middle third fails the whole read with −1.
    if (mean > 170) number |= 1 << bit;
    else if (mean > 85) return -1;
  }
  return number;
}

TBytes EncodeVideo(const std::string &muxer, const TVideoTrack &t) {
  av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are of no interest here
  const AVCodec *codec = avcodec_find_encoder_by_name(t.Codec.c_str());
  if (!codec) return {};
  TMemoryFile out;
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, muxer.c_str(), nullptr) < 0) return {};
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocGuard(oc, [](AVFormatContext *c) {
    if (c->pb) {
      av_freep(&c->pb->buffer);
      avio_context_free(&c->pb);
    }
    avformat_free_context(c);
  });
  AVCodecContext *cc = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> ccGuard(cc, [](AVCodecContext *c) {
    avcodec_free_context(&c);
  });
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
  // An unknown pixel-format name turns into AV_PIX_FMT_NONE and is refused just below.
  if (!t.PixelFormat.empty()) format = av_get_pix_fmt(t.PixelFormat.c_str());
  else if (codec->pix_fmts) format = codec->pix_fmts[0];
  if (format == AV_PIX_FMT_NONE) return {};
  cc->pix_fmt = format;
  cc->width = t.Width;
  cc->height = t.Height;
  // The time base is the inverse of the frame rate, e.g. 25/1 fps gives 1/25, so a frame's pts is
  // its index.
  cc->time_base = AVRational{t.RateDen, t.RateNum};
  cc->framerate = AVRational{t.RateNum, t.RateDen};
  cc->gop_size = t.Gop;
  if (t.MaxBFrames >= 0) cc->max_b_frames = t.MaxBFrames;
  cc->flags |= AV_CODEC_FLAG_QSCALE;
  cc->global_quality = FF_QP2LAMBDA * t.Quality;
  cc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // A thread_count of 0 lets FFmpeg pick the thread count. 1 keeps the encoding single-threaded.
  cc->thread_count = t.Busy ? 0 : 1; // big benchmark clips encode on every core
  if (t.Interlaced) {
    cc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    cc->field_order = t.TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
  }
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary *options = nullptr;
  for (const auto &[key, value] : t.Options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // avcodec_open2 removes the options it used from the dictionary. What is left is freed unread.
  const int opened = avcodec_open2(cc, codec, &options);
  av_dict_free(&options);
  if (opened < 0) return {};
  AVStream *st = avformat_new_stream(oc, nullptr);
  avcodec_parameters_from_context(st->codecpar, cc);
  st->time_base = cc->time_base;
  st->avg_frame_rate = cc->framerate;
  // Only an exactly four-character Tag overrides the codec tag the muxer would choose.
  if (t.Tag.size() == 4) st->codecpar->codec_tag = MKTAG(t.Tag[0], t.Tag[1], t.Tag[2], t.Tag[3]);
  if (!t.Comment.empty()) av_dict_set(&oc->metadata, "comment", t.Comment.c_str(), 0);
  auto *buffer = static_cast<uint8_t *>(av_malloc(65536));
  oc->pb = avio_alloc_context(buffer, 65536, 1, &out, nullptr, &WritePacket, &SeekMemory);
  if (avformat_write_header(oc, nullptr) < 0) return {};

  AVFrame *yuv = av_frame_alloc();
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_alloc();
  // Pictures are always drawn in YUV420P and converted into `frame` in the encoder's format. When
  // both formats are the same, sws_scale only copies.
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = t.Width;
  yuv->height = t.Height;
  frame->format = format;
  frame->width = t.Width;
  frame->height = t.Height;
  bool ok = av_frame_get_buffer(yuv, 0) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
  // Source and destination have the same size, so the context converts format only. SWS_POINT
  // takes the nearest sample instead of blending neighbours.
  SwsContext *sws = ok ? sws_getContext(t.Width, t.Height, AV_PIX_FMT_YUV420P, t.Width, t.Height, format,
                                        SWS_POINT, nullptr, nullptr, nullptr)
                       : nullptr;
  ok = ok && sws;
  auto drain = [&] {
    while (true) {
      const int r = avcodec_receive_packet(cc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
  };
  for (int i = 0; ok && i < t.Frames; ++i) {
    // The encoder may still reference the previous frame's buffers. Making them writable gives the
    // new picture its own buffers when they are shared.
    ok = av_frame_make_writable(yuv) >= 0 && av_frame_make_writable(frame) >= 0;
    if (!ok) break;
    if (t.Busy) {
      // The noise is seeded from the frame index, so each frame differs yet a clip repeats exactly
      // between runs. noise >> 28 lies in 0–15, and minus 8 gives −8 to 7.
      uint32_t noise = 2654435761u * static_cast<uint32_t>(i + 1);
      for (int row = 0; row < t.Height; ++row)
        for (int x = 0; x < t.Width; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const double v = 128 + 60 * std::sin((x + 3.0 * i) / 17.0) * std::sin((row - 2.0 * i) / 13.0) +
                           static_cast<int>(noise >> 28) - 8;
          yuv->data[0][static_cast<size_t>(row) * yuv->linesize[0] + x] =
              static_cast<uint8_t>(std::clamp(v, 16.0, 235.0));
        }
      for (int p = 1; p < 3; ++p)
        for (int row = 0; row < (t.Height + 1) / 2; ++row)
          for (int x = 0; x < (t.Width + 1) / 2; ++x)
            yuv->data[p][static_cast<size_t>(row) * yuv->linesize[p] + x] =
                static_cast<uint8_t>(128 + 40 * std::sin((p * x + row + i) / 29.0));
    } else {
      DrawFrameNumber(yuv->data[0], yuv->linesize[0], t.Width, t.Height, i);
      for (int p = 1; p < 3; ++p)
        for (int row = 0; row < (t.Height + 1) / 2; ++row)
          std::memset(yuv->data[p] + static_cast<size_t>(row) * yuv->linesize[p], p == 1 ? kPatternU : kPatternV,
                      (t.Width + 1) / 2);
    }
    sws_scale(sws, yuv->data, yuv->linesize, 0, t.Height, frame->data, frame->linesize);
    frame->pts = i;
    frame->interlaced_frame = t.Interlaced;
    frame->top_field_first = t.TopFieldFirst;
    ok = avcodec_send_frame(cc, frame) >= 0 && drain();
  }
  // Flushes with a null frame only when every picture went in, then drains the delayed packets
  // before the trailer.
  if (ok) ok = avcodec_send_frame(cc, nullptr) >= 0 && drain();
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  av_frame_free(&yuv);
  if (!ok || av_write_trailer(oc) < 0) return {};
  avio_flush(oc->pb);
  return out.Bytes;
}

} // namespace kel::test
