/*
 * Wraps a TStream in an FFmpeg custom AVIOContext and opens a demuxer over it. ReadPacket and
 * SeekStream are that context's callbacks; they turn stream exceptions into FFmpeg error codes and
 * set fFailed. OpenInput builds the context, probes the format, checks the format against the
 * whitelist and the probe score, and then opens the demuxer with the fences and limits set. The
 * destructor frees fIo together with its buffer and protocol whitelist.
 */
#include "media/media_io.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <exception>
#include <vector>

#include "core/log.h"

namespace kel {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Every request for a second file (playlist entries, data references, sidecar files,
// chained segments) ends here: a show's media may only read itself.
int RefuseOpen(AVFormatContext *, AVIOContext **pb, const char *url, int, AVDictionary **) {
  if (pb) *pb = nullptr;
  KelLog("Media library: refused to open ", url ? url : "(null)");
  // EPERM makes the open fail, so the demuxer never gets a second input.
  return AVERROR(EPERM);
}

} // namespace

const char *TMediaIo::DemuxerWhitelist() {
  return "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dts,dtshd,eac3,flac,flv,gsm,"
         "h264,hevc,ivf,loas,m4v,matroska,webm,mlp,mov,mp4,m4a,3gp,3g2,mj2,mp3,mpc,mpc8,mpeg,"
         "mpegts,mpegvideo,mxf,nut,ogg,rm,shn,tak,truehd,tta,voc,w64,wav,wv,xwma";
}

TMediaIo::TMediaIo(TStream &stream) : fStream(stream) {}

TMediaIo::~TMediaIo() {
  if (fIo) {
    av_freep(&fIo->protocol_whitelist);
    av_freep(&fIo->buffer);
    avio_context_free(&fIo);
  }
}

int TMediaIo::ReadPacket(void *opaque, uint8_t *buffer, int size) {
  auto *self = static_cast<TMediaIo *>(opaque);
  try {
    const int64_t n = self->fStream.Read(buffer, size);
    if (n > 0) return static_cast<int>(n);
    // A zero or negative count from the stream becomes AVERROR_EOF, which FFmpeg takes as the end
    // of input.
    return AVERROR_EOF;
  } catch (const std::exception &e) {
    // Only the first failure is logged; later failures still return EIO.
    if (!self->fFailed) KelLog("Media library: stream read failed: ", e.what());
    self->fFailed = true;
    return AVERROR(EIO);
  }
}

int64_t TMediaIo::SeekStream(void *opaque, int64_t offset, int whence) {
  auto *self = static_cast<TMediaIo *>(opaque);
  try {
    // AVSEEK_FORCE is masked off, so a forced seek maps to the same stream call; AVSEEK_SIZE only
    // asks for the total length.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->fStream.Size();
    case SEEK_SET: return self->fStream.Seek(offset, TSeekOrigin::Begin);
    case SEEK_CUR: return self->fStream.Seek(offset, TSeekOrigin::Current);
    case SEEK_END: return self->fStream.Seek(offset, TSeekOrigin::End);
    default: return AVERROR(EINVAL);
    }
  } catch (const std::exception &e) {
    if (!self->fFailed) KelLog("Media library: stream seek failed: ", e.what());
    self->fFailed = true;
    return AVERROR(EIO);
  }
}

AVFormatContext *TMediaIo::OpenInput(const std::string &name) {
  // A second call returns nullptr, because the first demuxer already uses fIo.
  if (fIo) return nullptr; // one demuxer per I/O object
  try {
    fStream.SetPosition(0);
  } catch (const std::exception &e) {
    KelLog("Media library: cannot rewind ", name, ": ", e.what());
    return nullptr;
  }
  auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  // A write flag of 0 and no write callback make the context read-only; `this` comes back as the
  // opaque pointer in both callbacks.
  fIo = avio_alloc_context(buffer, kIoBufferSize, 0, this, &TMediaIo::ReadPacket, nullptr,
                           &TMediaIo::SeekStream);
  if (!fIo) {
    av_free(buffer);
    return nullptr;
  }
  fIo->protocol_whitelist = av_strdup(kProtocol);

  const AVInputFormat *format = nullptr;
  const int score = av_probe_input_buffer2(fIo, &format, name.c_str(), nullptr, 0,
                                           static_cast<unsigned>(kProbeSize));
  if (score < 0 || !format) {
    KelLog("Media library: no media format found in ", name);
    return nullptr;
  }
  // The whitelist is checked before the score, so a format that is not allowed is logged as such,
  // whatever its score.
  if (av_match_list(format->name, DemuxerWhitelist(), ',') <= 0) {
    KelLog("Media library: format not allowed: ", format->name, " in ", name);
    return nullptr;
  }
  if (score < kMinProbeScore) {
    KelLog("Media library: format guess too weak: ", format->name, " score ", score, " in ", name);
    return nullptr;
  }

  AVFormatContext *context = avformat_alloc_context();
  if (!context) return nullptr;
  // Because of AVFMT_FLAG_CUSTOM_IO, closing the input does not close fIo, which this object frees
  // itself.
  context->pb = fIo;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = &RefuseOpen;
  context->protocol_whitelist = av_strdup(kProtocol);
  context->protocol_blacklist = av_strdup("file,http,https,tcp,udp,rtp,pipe,fd,data,concat,subfile,crypto");
  context->format_whitelist = av_strdup(DemuxerWhitelist());
  context->probesize = kProbeSize;
  context->max_analyze_duration = kAnalyzeDuration;
  context->max_streams = kMaxStreams;
  // avformat_open_input frees the context on failure.
  if (avformat_open_input(&context, name.c_str(), format, nullptr) < 0) {
    KelLog("Media library: cannot open ", name);
    return nullptr;
  }
  // The decoders that look at the first packets are held to the picture-size limit too: a
  // header that claims a huge picture must not make them allocate it.
  std::vector<AVDictionary *> options(context->nb_streams, nullptr);
  for (AVDictionary *&o : options) av_dict_set_int(&o, "max_pixels", kMaxPixels, 0);
  // Each stream gets its own options dictionary holding max_pixels; an empty vector passes nullptr
  // instead.
  const int found = avformat_find_stream_info(context, options.empty() ? nullptr : options.data());
  for (AVDictionary *&o : options) av_dict_free(&o);
  if (found < 0 || context->nb_streams == 0) {
    KelLog("Media library: no streams in ", name);
    // The context was opened by now, so it has to be closed explicitly rather than just freed.
    avformat_close_input(&context);
    return nullptr;
  }
  return context;
}

} // namespace kel
