/*
 * Decodes one video stream of an open FFmpeg format context into frame buffers, converts decoded
 * pictures into caller-allocated planes with swscale, and moves the demuxer. Open builds a codec
 * context from the stream's parameters. Next pulls packets through ReceiveNextFrame, which carries
 * the draining and ended flags from call to call, then refreshes the buffer's public planes from
 * its AVFrame. Seek tries byte, time-stamp and search-window seeks in turn. It always ends with
 * Flush, so queued pictures and the last time stamp are gone before the next Next.
 */
#include "media/media_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "core/log.h"
#include "media/decode_loop.h"
#include "media/media_library.h"

namespace kel {

// ---- frame buffers ----

TMediaFrame::TMediaFrame() : fFrame(av_frame_alloc()) {}

TMediaFrame::~TMediaFrame() { av_frame_free(&fFrame); }

// Plane pointers and line sizes are copied on every call, so an emptied frame clears them and
// HasData turns false. Width, height and format change only while data is held, so they keep the
// last picture's values.
void TMediaFrame::Refresh() {
  for (int i = 0; i < 4; ++i) {
    Planes[i] = fFrame ? fFrame->data[i] : nullptr;
    LineSizes[i] = fFrame ? fFrame->linesize[i] : 0;
  }
  if (fFrame && fFrame->data[0]) {
    Width = fFrame->width;
    Height = fFrame->height;
    Format = fFrame->format;
  }
}

// ---- the decoder ----

TMediaVideoDecoder::TMediaVideoDecoder(AVFormatContext *format, int streamIndex)
    : fFormat(format), fIndex(streamIndex), fLastPts(kNoPts) {}

TMediaVideoDecoder::~TMediaVideoDecoder() {
  sws_freeContext(fSws);
  av_packet_free(&fPacket);
  avcodec_free_context(&fCodec);
}

std::unique_ptr<TMediaVideoDecoder> TMediaVideoDecoder::Open(AVFormatContext *format, int streamIndex, int threads) {
  if (!format || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return nullptr;
  const AVStream *st = format->streams[streamIndex];
  const AVCodecParameters *par = st->codecpar;
  const AVCodec *codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    KelLog("Media library: no decoder for video codec ", avcodec_get_name(par->codec_id));
    return nullptr;
  }
  std::unique_ptr<TMediaVideoDecoder> d(new TMediaVideoDecoder(format, streamIndex));
  d->fCodec = avcodec_alloc_context3(codec);
  d->fPacket = av_packet_alloc();
  // An early return frees whatever was already allocated through the destructor, since d owns both
  // pointers.
  if (!d->fCodec || !d->fPacket) return nullptr;
  if (avcodec_parameters_to_context(d->fCodec, par) < 0) return nullptr;
  d->fCodec->pkt_timebase = st->time_base;
  d->fCodec->thread_count = threads;
  d->fCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // A header may lie about the size; the decoder refuses pictures beyond what we open.
  d->fCodec->max_pixels = kMaxVideoPixels;
  if (avcodec_open2(d->fCodec, codec, nullptr) < 0) {
    KelLog("Media library: cannot open the video decoder ", codec->name);
    return nullptr;
  }
  return d;
}

int64_t TMediaVideoDecoder::Next(TMediaFrame &frame) {
  if (frame.fOwnsData || !frame.fFrame) return kNoPts; // a conversion target is never decoded into
  int errors = 0;
  if (ReceiveNextFrame(fFormat, fCodec, fPacket, fIndex, frame.fFrame, fDraining, fEnded, errors)) {
    frame.Refresh();
    frame.Interlaced = frame.fFrame->interlaced_frame != 0;
    frame.TopFieldFirst = frame.fFrame->top_field_first != 0;
    // FFmpeg's best-effort guess is preferred, and the raw pts is used only when the guess is
    // absent.
    const int64_t pts = frame.fFrame->best_effort_timestamp != AV_NOPTS_VALUE ? frame.fFrame->best_effort_timestamp
                                                                             : frame.fFrame->pts;
    fLastPts = pts;
    return pts;
  }
  if (errors > kMaxDecodeErrors) KelLog("Media library: video stream ended after repeated decoding errors");
  // On failure the frame is unreferenced and refreshed, so the caller's buffer stops pointing at
  // decoder planes and HasData reports false.
  av_frame_unref(frame.fFrame);
  frame.Refresh();
  return kNoPts;
}

bool TMediaVideoDecoder::Seek(int64_t timestamp, bool backward) {
  const AVStream *st = fFormat->streams[fIndex];
  // A stream without a start time counts from 0, which becomes the target for kNoPts and the bound
  // for the last byte fallback.
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  bool ok = false;
  if (timestamp == kNoPts) {
    // Back to the file's first byte where the format allows: a search by time stamps can
    // land on a later key frame (transport streams). Other formats go to their start time.
    if (!(fFormat->iformat->flags & AVFMT_NO_BYTE_SEEK)) ok = av_seek_frame(fFormat, fIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
    timestamp = start;
    backward = true;
  }
  // Each later try runs only when the earlier ones failed. In the window search, a backward seek
  // caps the landing point at the timestamp, and a forward seek leaves it open up to INT64_MAX.
  if (!ok) ok = av_seek_frame(fFormat, fIndex, timestamp, backward ? AVSEEK_FLAG_BACKWARD : 0) >= 0;
  if (!ok) ok = avformat_seek_file(fFormat, fIndex, INT64_MIN, timestamp, backward ? timestamp : INT64_MAX, 0) >= 0;
  // Formats without an index still go back to their start by bytes.
  if (!ok && timestamp <= start) ok = av_seek_frame(fFormat, fIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
  // Flush runs even when every seek failed, so the decoder state is reset whatever the result.
  Flush();
  return ok;
}

// Clearing fDraining and fEnded lets ReceiveNextFrame read packets again after the stream had
// reached its end.
void TMediaVideoDecoder::Flush() {
  avcodec_flush_buffers(fCodec);
  fDraining = false;
  fEnded = false;
  fLastPts = kNoPts;
}

bool TMediaVideoDecoder::Convert(const TMediaFrame &source, TMediaFrame &target) {
  if (!source.HasData() || !target.HasData() || source.Format < 0 || target.Format < 0) return false;
  int srcW = source.Width, srcH = source.Height;
  // A coded height a few lines above the shown one (1088 for 1080) is cut, not scaled.
  if (srcW == target.Width && srcH > target.Height && srcH <= target.Height + 8) srcH = target.Height;
  if (srcW <= 0 || srcH <= 0) return false;
  // The cached context is reused while sizes and formats match and is rebuilt otherwise. Example:
  // a 1920×1088 source into a 1920×1080 target trims srcH to 1080 with no vertical scaling, while
  // a 1920×1100 source keeps 1100 rows and is scaled.
  fSws = sws_getCachedContext(fSws, srcW, srcH, static_cast<AVPixelFormat>(source.Format), target.Width, target.Height,
                              static_cast<AVPixelFormat>(target.Format), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!fSws) {
    KelLog("Media library: no conversion from pixel format ", source.Format, " to ", target.Format);
    return false;
  }
  const int rows = sws_scale(fSws, source.Planes, source.LineSizes, 0, srcH, target.Planes, target.LineSizes);
  return rows > 0;
}

} // namespace kel
