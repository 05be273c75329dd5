/*
 * Encodes exported frames and sound into an MP4, MOV or WebM file through FFmpeg. Open checks the
 * settings and builds the video encoder (H.264 or VP9) and, if asked, the sound encoder (AAC or
 * Opus) with a resampler and sample FIFO. It then opens the file and writes its header; on any
 * failure it returns nullptr and TState's destructor frees what was made. FillFrame converts
 * pictures to YUV 4:2:0 on the drawing thread. WriteVideo, RepeatVideo, WriteAudio and Finish run
 * on the writing thread and feed encoders whose packets Drain passes to the muxer.
 */
#include "export/media_file_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/media_library.h"

namespace kel {

namespace {

// The rate of the sound given to WriteAudio, and so the resampler's input rate, whatever rate the
// encoder runs at.
constexpr int kSoundRate = 44100;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A picture sequence has no muxer, and its nullptr makes Open refuse it.
const char *MuxerName(TExportFormat format) {
  switch (format) {
  case TExportFormat::Mp4: return "mp4";
  case TExportFormat::Mov: return "mov";
  case TExportFormat::WebM: return "webm";
  case TExportFormat::PngSequence: break;
  }
  return nullptr;
}

// libvpx has no presets of x264's kind: each name picks a deadline and a speed step.
struct TVpxSpeed {
  const char *preset, *deadline;
  int cpuUsed;
};
// These are the same ten names as the export presets, so a preset that Open has accepted always
// finds its row here.
constexpr TVpxSpeed kVpxSpeeds[] = {
    {"ultrafast", "realtime", 8}, {"superfast", "realtime", 7}, {"veryfast", "realtime", 6},
    {"faster", "realtime", 5},    {"fast", "good", 5},          {"medium", "good", 4},
    {"slow", "good", 2},          {"slower", "good", 1},        {"veryslow", "good", 0},
    {"placebo", "best", 0},
};

} // namespace

// Owns every FFmpeg object of one output. Each pointer starts as nullptr and the destructor frees
// whatever exists, so Open can return at any step and a writer dropped without Finish still closes
// its file.
struct TMediaFileWriter::TState {
  TMediaFileParams params;
  AVFormatContext *format = nullptr;
  AVCodecContext *video = nullptr, *audio = nullptr;
  AVStream *videoStream = nullptr, *audioStream = nullptr;
  SwsContext *scale = nullptr; // the filling thread's
  int frameBytes = 0;
  SwrContext *resample = nullptr;
  AVAudioFifo *fifo = nullptr;
  AVFrame *videoFrame = nullptr; // a reference to the last picture written, kept for repeats
  AVFrame *audioFrame = nullptr;
  AVPacket *packet = nullptr;
  uint8_t *converted[2] = {nullptr, nullptr}; // resampled sound waiting for the FIFO
  int convertedCapacity = 0;
  int audioFrameSize = 0;
  int64_t videoPts = 0, audioPts = 0;
  bool headerWritten = false, finished = false;

  ~TState() {
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scale);
    swr_free(&resample);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    // converted[0] is the start of the single block that av_samples_alloc made for both channels,
    // so freeing it frees the whole buffer.
    av_freep(&converted[0]);
  }
};

TMediaFileWriter::TMediaFileWriter() : f(std::make_unique<TState>()) {}

TMediaFileWriter::~TMediaFileWriter() = default;

const char *TMediaFileWriter::VideoEncoderName(TExportFormat format) {
  return format == TExportFormat::WebM ? "libvpx-vp9" : "libx264";
}

const char *TMediaFileWriter::AudioEncoderName(TExportFormat format) {
  return format == TExportFormat::WebM ? "libopus" : "aac";
}

bool TMediaFileWriter::HasAudio() const { return f->audio != nullptr; }

std::unique_ptr<TMediaFileWriter> TMediaFileWriter::Open(const TMediaFileParams &params, std::string &error) {
  // The media library's set-up: FFmpeg's messages go to our log, not to the terminal.
  TMediaLibrary::Instance();
  const char *muxer = MuxerName(params.Format);
  if (!muxer) {
    error = "not a video format";
    return nullptr;
  }
  // YUV 4:2:0 stores colour at half width and half height, which is why both sides must be even:
  // 1920x1080 passes and 1921x1080 does not.
  if (params.Width < 2 || params.Height < 2 || params.Width > kMaxSide || params.Height > kMaxSide ||
      params.Width % 2 || params.Height % 2) {
    error = "a video's width and height are even numbers from 2 to " + std::to_string(kMaxSide);
    return nullptr;
  }
  // A Crf below 0 passes this check and means the format's default, which is chosen at crf below.
  if (params.FpsNum < 1 || params.FpsDen < 1 || !IsExportPreset(params.Preset) ||
      params.Crf > MaxCrf(params.Format)) {
    error = "bad encoder settings";
    return nullptr;
  }
  std::unique_ptr<TMediaFileWriter> w(new TMediaFileWriter);
  TState &s = *w->f;
  s.params = params;
  // "file:" keeps a name such as "a:b.mp4" or "http://…" a plain file; only files are
  // opened, also when the muxer reopens its output to move the index to the front.
  const std::string url = "file:" + params.Path;
  if (avformat_alloc_output_context2(&s.format, nullptr, muxer, url.c_str()) < 0 || !s.format) {
    error = "cannot make a " + std::string(muxer) + " file";
    return nullptr;
  }
  s.format->protocol_whitelist = av_strdup("file");
  // A muxer with this flag wants each codec's set-up data in the file header rather than in the
  // stream, so each encoder is told before it opens.
  const bool globalHeader = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  // The picture.
  const AVCodec *vcodec = avcodec_find_encoder_by_name(VideoEncoderName(params.Format));
  if (!vcodec) {
    error = std::string("this FFmpeg has no ") + VideoEncoderName(params.Format) + " encoder";
    return nullptr;
  }
  s.video = avcodec_alloc_context3(vcodec);
  AVCodecContext &v = *s.video;
  v.width = params.Width;
  v.height = params.Height;
  v.pix_fmt = AV_PIX_FMT_YUV420P;
  // The time base is one frame, so a picture's pts is simply its frame number; at 30000/1001 one
  // unit is 1001/30000 s.
  v.time_base = AVRational{params.FpsDen, params.FpsNum};
  v.framerate = AVRational{params.FpsNum, params.FpsDen};
  v.sample_aspect_ratio = AVRational{1, 1};
  // The stream is tagged as limited-range BT.709, the range and matrix that the converter set up
  // below produces.
  v.color_range = AVCOL_RANGE_MPEG;
  v.color_primaries = AVCOL_PRI_BT709;
  v.color_trc = AVCOL_TRC_BT709;
  v.colorspace = AVCOL_SPC_BT709;
  v.thread_count = 0;
  if (globalHeader) v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // A Crf of -1 becomes 32 for WebM and 23 for MP4 or MOV.
  const int crf = params.Crf >= 0 ? params.Crf : DefaultCrf(params.Format);
  AVDictionary *options = nullptr;
  av_dict_set(&options, "crf", std::to_string(crf).c_str(), 0);
  if (params.Format == TExportFormat::WebM) {
    // A zero bit rate together with crf makes libvpx encode at constant quality rather than aim at
    // a bit rate.
    v.bit_rate = 0; // constant quality
    for (const auto &speed : kVpxSpeeds)
      if (params.Preset == speed.preset) {
        av_dict_set(&options, "deadline", speed.deadline, 0);
        av_dict_set(&options, "cpu-used", std::to_string(speed.cpuUsed).c_str(), 0);
      }
    av_dict_set(&options, "row-mt", "1", 0);
  } else {
    av_dict_set(&options, "preset", params.Preset.c_str(), 0);
  }
  // avcodec_open2 removes the options it used from the dictionary, and the rest are freed unread.
  int rc = avcodec_open2(s.video, vcodec, &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = std::string("cannot open the ") + vcodec->name + " encoder: " + AvError(rc);
    return nullptr;
  }
  s.videoStream = avformat_new_stream(s.format, nullptr);
  if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, s.video) < 0) {
    error = "cannot add the video stream";
    return nullptr;
  }
  // The muxer may change the stream's time base when it writes the header, so Drain rescales every
  // packet to whatever it is then.
  s.videoStream->time_base = v.time_base;
  s.videoStream->avg_frame_rate = v.framerate;
  // This only changes the format, with no scaling: BGRA input of the frame's own size becomes YUV
  // 4:2:0.
  s.scale = sws_getContext(params.Width, params.Height, AV_PIX_FMT_BGRA, params.Width, params.Height,
                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.scale) {
    error = "cannot convert pictures to YUV";
    return nullptr;
  }
  const int *rgbTable = sws_getCoefficients(SWS_CS_DEFAULT);
  // The source uses the default coefficients at full range (1) and the destination uses BT.709 at
  // limited range (0). Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16
  // fixed point, leave the picture unchanged.
  sws_setColorspaceDetails(s.scale, rgbTable, 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  s.videoFrame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.videoFrame || !s.packet) {
    error = "out of memory";
    return nullptr;
  }
  // Alignment 1 gives the packed size: 1920x1080 needs 1920 * 1080 * 3 / 2 = 3110400 bytes.
  s.frameBytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, params.Width, params.Height, 1);

  // The sound.
  if (params.Audio) {
    const AVCodec *acodec = avcodec_find_encoder_by_name(AudioEncoderName(params.Format));
    if (!acodec) {
      error = std::string("this FFmpeg has no ") + AudioEncoderName(params.Format) + " encoder";
      return nullptr;
    }
    s.audio = avcodec_alloc_context3(acodec);
    AVCodecContext &a = *s.audio;
    const bool opus = params.Format == TExportFormat::WebM;
    // Opus takes interleaved floats and AAC one float plane per channel; the resampler below
    // produces whichever the encoder wants.
    a.sample_fmt = opus ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    a.sample_rate = opus ? 48000 : kSoundRate; // Opus runs at 48 kHz only
    a.bit_rate = opus ? 128000 : 160000;
    av_channel_layout_default(&a.ch_layout, 2);
    a.time_base = AVRational{1, a.sample_rate};
    if (globalHeader) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(s.audio, acodec, nullptr);
    if (rc < 0) {
      error = std::string("cannot open the ") + acodec->name + " encoder: " + AvError(rc);
      return nullptr;
    }
    s.audioStream = avformat_new_stream(s.format, nullptr);
    if (!s.audioStream || avcodec_parameters_from_context(s.audioStream->codecpar, s.audio) < 0) {
      error = "cannot add the sound stream";
      return nullptr;
    }
    s.audioStream->time_base = a.time_base;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Converts the interleaved 16-bit stereo at 44100 Hz from WriteAudio to the encoder's format,
    // layout and rate: for AAC only the sample format changes, and for Opus the rate also goes to
    // 48000.
    if (swr_alloc_set_opts2(&s.resample, &a.ch_layout, a.sample_fmt, a.sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                            kSoundRate, 0, nullptr) < 0 ||
        swr_init(s.resample) < 0) {
      error = "cannot convert the sound";
      return nullptr;
    }
    // An encoder that reports no frame size accepts any size, and it gets 1024 samples at a time.
    s.audioFrameSize = a.frame_size > 0 ? a.frame_size : 1024;
    // The FIFO gathers converted samples until a whole encoder frame is there, and it grows beyond
    // this first size as needed.
    s.fifo = av_audio_fifo_alloc(a.sample_fmt, 2, s.audioFrameSize);
    s.audioFrame = av_frame_alloc();
    if (!s.fifo || !s.audioFrame) {
      error = "out of memory";
      return nullptr;
    }
    s.audioFrame->format = a.sample_fmt;
    av_channel_layout_copy(&s.audioFrame->ch_layout, &a.ch_layout);
    s.audioFrame->sample_rate = a.sample_rate;
    s.audioFrame->nb_samples = s.audioFrameSize;
    if (av_frame_get_buffer(s.audioFrame, 0) < 0) {
      error = "out of memory";
      return nullptr;
    }
  }

  AVDictionary *io = nullptr;
  av_dict_set(&io, "protocol_whitelist", "file", 0);
  // The file is created only now, after every encoder has opened, so bad settings leave no empty
  // file behind.
  rc = avio_open2(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io);
  av_dict_free(&io);
  if (rc < 0) {
    error = "cannot write " + params.Path + ": " + AvError(rc);
    return nullptr;
  }
  AVDictionary *mux = nullptr;
  // MP4 and MOV: the index goes to the front when the file is finished, so a player or a
  // web page can start before the whole file has arrived.
  if (params.Format == TExportFormat::Mp4 || params.Format == TExportFormat::Mov)
    av_dict_set(&mux, "movflags", "+faststart", 0);
  rc = avformat_write_header(s.format, &mux);
  av_dict_free(&mux);
  if (rc < 0) {
    error = "cannot write " + params.Path + ": " + AvError(rc);
    return nullptr;
  }
  s.headerWritten = true;
  return w;
}

namespace {

// Where a codec's first packet lies on the file's time line: WebM cannot store the Opus
// encoder's negative start (its pre-skip, which the file states as its codec delay), and the
// muxer would otherwise shift every stream, the pictures too, to make up for it.
int64_t PacketOffset(const AVFormatContext *format, const AVCodecContext *codec) {
  return std::strcmp(format->oformat->name, "webm") == 0 && codec->codec_type == AVMEDIA_TYPE_AUDIO
             ? codec->initial_padding
             : 0;
}

// Every packet the encoder has ready goes into the file. False on a write error.
bool Drain(AVFormatContext *format, AVCodecContext *codec, AVStream *stream, AVPacket *packet, std::string &error) {
  const int64_t offset = PacketOffset(format, codec);
  for (;;) {
    int rc = avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder needs more input and EOF means it has been flushed and is empty;
    // both end the loop without an error.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      error = std::string("the ") + codec->codec->name + " encoder failed: " + AvError(rc);
      return false;
    }
    // The offset is in the codec's time base, so it is added before rescaling: a first sound
    // packet at pts -N, with N samples of pre-skip, then starts at 0.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // av_interleaved_write_frame takes the packet's data and leaves the packet empty, so the same
    // packet serves the next receive.
    rc = av_interleaved_write_frame(format, packet);
    if (rc < 0) {
      error = "cannot write the file: " + AvError(rc);
      return false;
    }
  }
}

bool Encode(AVFormatContext *format, AVCodecContext *codec, AVStream *stream, AVPacket *packet, AVFrame *frame,
            std::string &error) {
  // A null frame starts the encoder's flush; EOF from sending means the encoder was already
  // flushed, which is not an error, so Drain still runs.
  const int rc = avcodec_send_frame(codec, frame);
  if (rc < 0 && rc != AVERROR_EOF) {
    error = std::string("the ") + codec->codec->name + " encoder failed: " + AvError(rc);
    return false;
  }
  return Drain(format, codec, stream, packet, error);
}

} // namespace

namespace {

// A picture converted for the encoder: its planes are reference counted, so the writer can
// hold on to the last one written while the frame is filled again (it then gets new planes).
class TYuvFrame : public TExportFrame {
public:
  TYuvFrame() : Picture(av_frame_alloc()) {}
  ~TYuvFrame() override { av_frame_free(&Picture); }
  TYuvFrame(const TYuvFrame &) = delete;
  TYuvFrame &operator=(const TYuvFrame &) = delete;
  AVFrame *Picture;
};

} // namespace

std::unique_ptr<TExportFrame> TMediaFileWriter::NewFrame() {
  auto frame = std::make_unique<TYuvFrame>();
  AVFrame *p = frame->Picture;
  if (!p) return nullptr;
  p->format = AV_PIX_FMT_YUV420P;
  p->width = f->params.Width;
  p->height = f->params.Height;
  if (av_frame_get_buffer(p, 0) < 0) return nullptr;
  return frame;
}

size_t TMediaFileWriter::FrameBytes() const { return static_cast<size_t>(std::max(f->frameBytes, 0)); }

bool TMediaFileWriter::FillFrame(const TPixelView &pixels, TExportFrame &frame) {
  TState &s = *f;
  AVFrame *p = static_cast<TYuvFrame &>(frame).Picture;
  if (pixels.Width != s.params.Width || pixels.Height != s.params.Height || !pixels.Data ||
      std::abs(pixels.Stride) < static_cast<std::ptrdiff_t>(pixels.Width) * 4)
    return false;
  // Planes the writer still holds (the last picture written) are left to it: the frame
  // gets new ones (their content is about to be replaced: nothing is copied).
  if (!av_frame_is_writable(p)) {
    // Unref also clears the format and size, which is why they are set again before new planes are
    // allocated.
    av_frame_unref(p);
    p->format = AV_PIX_FMT_YUV420P;
    p->width = s.params.Width;
    p->height = s.params.Height;
    if (av_frame_get_buffer(p, 0) < 0) return false;
  }
  const uint8_t *planes[1] = {pixels.Data};
  const int strides[1] = {static_cast<int>(pixels.Stride)};
  // Writes every row straight into the frame's Y, U and V planes; s.scale is used only here, on
  // the filling thread.
  sws_scale(s.scale, planes, strides, 0, pixels.Height, p->data, p->linesize);
  return true;
}

bool TMediaFileWriter::WriteVideo(const TExportFrame &frame) {
  TState &s = *f;
  if (!fError.empty() || s.finished) return false;
  const AVFrame *p = static_cast<const TYuvFrame &>(frame).Picture;
  // !p->buf[0] catches a frame whose planes were never allocated, such as one whose refill failed.
  if (!p || p->width != s.params.Width || p->height != s.params.Height || !p->buf[0])
    return Fail("a frame of the wrong size");
  // The previous picture is released and this one is shared, not copied; while it is held,
  // FillFrame sees the frame as not writable and gives it new planes.
  av_frame_unref(s.videoFrame);
  if (av_frame_ref(s.videoFrame, p) < 0) return Fail("out of memory");
  // Pictures are numbered 0, 1, 2 and so on in the one-frame time base, repeats included.
  s.videoFrame->pts = s.videoPts++;
  std::string error;
  if (!Encode(s.format, s.video, s.videoStream, s.packet, s.videoFrame, error)) return Fail(error);
  return true;
}

bool TMediaFileWriter::RepeatVideo() {
  TState &s = *f;
  if (!fError.empty() || s.finished) return false;
  // videoPts counts the pictures sent, so 0 means none has been sent yet.
  if (s.videoPts == 0) return Fail("no frame to repeat");
  // The last picture is still held: it goes to the encoder again at the next time.
  s.videoFrame->pts = s.videoPts++;
  std::string error;
  if (!Encode(s.format, s.video, s.videoStream, s.packet, s.videoFrame, error)) return Fail(error);
  return true;
}

namespace {

// Whole encoder frames from the FIFO; with `last`, the rest too (the encoder pads it).
bool EncodeQueuedSound(AVFormatContext *format, AVCodecContext *audio, AVStream *stream,
                       AVPacket *packet, AVFrame *frame, AVAudioFifo *fifo, int frameSize, int64_t &pts, bool last,
                       std::string &error) {
  // With a frameSize of 1024 and 2500 samples queued, two frames of 1024 go out and 452 samples
  // wait; with last, those 452 go as a short final frame.
  while (av_audio_fifo_size(fifo) >= frameSize || (last && av_audio_fifo_size(fifo) > 0)) {
    const int n = std::min(av_audio_fifo_size(fifo), frameSize);
    // The encoder may still hold the buffers of the frame sent before, so make-writable gives new
    // buffers instead of overwriting those.
    if (av_frame_make_writable(frame) < 0) {
      error = "out of memory";
      return false;
    }
    frame->nb_samples = n;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), n) != n) {
      error = "the sound queue failed";
      return false;
    }
    // pts counts samples at the encoder's rate, since its time base is 1/sample_rate.
    frame->pts = pts;
    pts += n;
    if (!Encode(format, audio, stream, packet, frame, error)) return false;
  }
  return true;
}

} // namespace

bool TMediaFileWriter::WriteAudio(const int16_t *samples, size_t frames) {
  TState &s = *f;
  // With no sound stream, sound is accepted and dropped, even after an error or after Finish.
  if (!s.audio) return true;
  if (!fError.empty() || s.finished) return false;
  while (frames > 0) {
    // Taking at most 65536 frames a pass keeps the count an int and bounds the conversion buffer.
    const int n = static_cast<int>(std::min<size_t>(frames, 1 << 16));
    // This is an upper bound on the output for n more input frames plus what the resampler still
    // holds; for Opus, where 44100 Hz becomes 48000, 1000 frames in give about 1088 out.
    const int room = swr_get_out_samples(s.resample, n);
    // The buffer only grows, and its old content is already in the FIFO, so freeing it loses
    // nothing.
    if (room > s.convertedCapacity) {
      av_freep(&s.converted[0]);
      if (av_samples_alloc(s.converted, nullptr, 2, room, s.audio->sample_fmt, 0) < 0) return Fail("out of memory");
      s.convertedCapacity = room;
    }
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(samples)};
    const int out = swr_convert(s.resample, s.converted, s.convertedCapacity, in, n);
    if (out < 0) return Fail("the sound conversion failed");
    if (out > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(s.converted), out) != out)
      return Fail("out of memory");
    std::string error;
    if (!EncodeQueuedSound(s.format, s.audio, s.audioStream, s.packet, s.audioFrame, s.fifo,
                           s.audioFrameSize, s.audioPts, false, error))
      return Fail(error);
    // Each frame holds two samples because the input is interleaved stereo.
    samples += 2 * static_cast<size_t>(n);
    frames -= static_cast<size_t>(n);
  }
  return true;
}

bool TMediaFileWriter::Finish() {
  TState &s = *f;
  // A second call does nothing more and reports the first call's result.
  if (s.finished) return fError.empty();
  s.finished = true;
  std::string error;
  bool ok = fError.empty();
  if (ok && s.audio) {
    // What the resampler still holds, then the last partial frame, then the encoder's own.
    const int room = std::max(swr_get_out_samples(s.resample, 0), 0);
    if (room > 0) {
      if (room > s.convertedCapacity) {
        av_freep(&s.converted[0]);
        s.convertedCapacity = 0;
        if (av_samples_alloc(s.converted, nullptr, 2, room, s.audio->sample_fmt, 0) >= 0) s.convertedCapacity = room;
      }
      const int out = s.convertedCapacity ? swr_convert(s.resample, s.converted, s.convertedCapacity, nullptr, 0) : 0;
      if (out > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(s.converted), out);
    }
    ok = EncodeQueuedSound(s.format, s.audio, s.audioStream, s.packet, s.audioFrame, s.fifo, s.audioFrameSize,
                           s.audioPts, true, error) &&
         Encode(s.format, s.audio, s.audioStream, s.packet, nullptr, error);
  }
  // The video flush returns the pictures the encoder held back, and it is skipped after any error.
  if (ok) ok = Encode(s.format, s.video, s.videoStream, s.packet, nullptr, error);
  if (!ok) Fail(error);
  // The index is written even after a failed encoder, so the frames before it still play.
  if (s.headerWritten) {
    const int rc = av_write_trailer(s.format);
    if (rc < 0) Fail("cannot write " + s.params.Path + ": " + AvError(rc));
  }
  // avio_closep empties the write buffer and sets pb to nullptr, so the destructor does not close
  // it again.
  if (s.format->pb) {
    const int rc = avio_closep(&s.format->pb);
    if (rc < 0) Fail("cannot write " + s.params.Path + ": " + AvError(rc));
  }
  return fError.empty();
}

} // namespace kel
