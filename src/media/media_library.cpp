/*
 * Front end to FFmpeg for the whole process: TMediaLibrary opens files through TMediaIo, reads
 * their stream facts into TMediaFile, and attaches audio and video decoders to them. The audio
 * calls and the open, close and format-name calls hold fLock for their whole body; the video calls
 * run without it and lock only while EnsureVideo opens a decoder. A file comes from OpenMediaFile
 * and goes back through CloseMediaFile, and between them audio is read after OpenAudioStream while
 * video decoders open on first use. Stream discard flags limit demuxing to the stream in use.
 */
#include "media/media_library.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/log.h"
#include "media/media_audio.h"
#include "media/media_io.h"
#include "media/media_video.h"

namespace kel {

namespace {

// FFmpeg's own complaints go to our log instead of standard error, errors only: a
// damaged file can produce thousands of warnings.
void LogCallback(void *, int level, const char *format, va_list args) {
  // In FFmpeg's numbering, levels above AV_LOG_ERROR are less severe, so only errors and worse get
  // through.
  if (level > AV_LOG_ERROR || !TKelLog::Instance().Enabled()) return;
  char line[512];
  // Longer messages are cut to 511 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  KelLog("FFmpeg: ", text);
}

int FindAudioStream(const AVFormatContext *format, int number) {
  if (number < 0) return -1;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && number-- == 0) return static_cast<int>(i);
  return -1;
}

bool ReadAudioInfo(const AVFormatContext *format, int index, TMediaAudioInfo &info) {
  const AVCodecParameters *par = format->streams[index]->codecpar;
  if (!avcodec_find_decoder(par->codec_id) || par->ch_layout.nb_channels < 1) return false;
  info.Rate = TMediaAudioDecoder::OutputRate(par->sample_rate);
  // Two or more source channels report stereo, because the decoder is opened with at most two
  // output channels.
  info.Channels = par->ch_layout.nb_channels == 1 ? 1 : 2;
  info.Bits = 16;
  return true;
}

// Pixel format codes pass unchanged into AVFrame::format, so they must equal FFmpeg's values.
static_assert(kPixYUV420 == AV_PIX_FMT_YUV420P && kPixRGB24 == AV_PIX_FMT_RGB24 && kPixBGR24 == AV_PIX_FMT_BGR24 && kPixGray8 == AV_PIX_FMT_GRAY8 &&
              kPixBGRA == AV_PIX_FMT_BGRA);
static_assert(kNoPts == AV_NOPTS_VALUE);

bool ValidRate(AVRational r) {
  // A valid rate has a positive numerator and denominator and at most kMaxVideoRate frames per
  // second.
  return r.num > 0 && r.den > 0 && static_cast<double>(r.num) / r.den <= kMaxVideoRate;
}

// Rates that the container states loosely but mean the broadcast rates exactly.
AVRational SnapRate(AVRational rate, AVRational streamRate) {
  constexpr AVRational kFilm{24000, 1001}, kNtsc{30000, 1001};
  auto near = [](AVRational r, AVRational exact) {
    return r.num > 0 && r.den > 0 && std::fabs(av_q2d(r) - av_q2d(exact)) < 0.001;
  };
  // Example: 2997/100 lies within 0.001 of 30000/1001 and is replaced by it; 25/1 stays as it is.
  for (AVRational exact : {kFilm, kNtsc}) {
    if (near(rate, exact)) return exact;
  }
  // The stream's guess is snapped to only when the chosen rate is itself invalid.
  for (AVRational exact : {kFilm, kNtsc}) {
    if (near(streamRate, exact) && !ValidRate(rate)) return exact;
  }
  return rate;
}

// The video facts of the first video stream; false when the stream is unusable (no size,
// a size beyond the limits): the file then counts as one without video.
bool ReadVideoFacts(const AVFormatContext *f, TMediaFile &file) {
  const AVStream *st = f->streams[file.VideoStreamIndex];
  const AVCodecParameters *par = st->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxVideoSide || par->height > kMaxVideoSide ||
      int64_t{par->width} * par->height > kMaxVideoPixels) {
    KelLog("Media library: video size refused: ", par->width, " x ", par->height);
    return false;
  }
  file.Width = par->width;
  file.Height = par->height;
  // The stream's aspect ratio wins over the codec's when it is set; an unset or invalid ratio
  // becomes 0/1.
  file.SampleAspectNum = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio.num : par->sample_aspect_ratio.num;
  file.SampleAspectDen = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio.den : par->sample_aspect_ratio.den;
  if (file.SampleAspectNum <= 0 || file.SampleAspectDen <= 0) file.SampleAspectNum = 0, file.SampleAspectDen = 1;
  file.PixelFormat = par->format;
  file.VideoCodec = par->codec_id;
  file.VideoCodecTag = par->codec_tag;
  file.TimeBaseNum = st->time_base.num;
  file.TimeBaseDen = st->time_base.den;
  file.StreamRateNum = st->r_frame_rate.num;
  file.StreamRateDen = st->r_frame_rate.den;
  file.VideoStartTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // 2 groups the top-first orders TT and TB, 3 the bottom-first orders BB and BT, and 0 stands for
  // unknown.
  switch (par->field_order) {
  case AV_FIELD_PROGRESSIVE: file.FieldOrder = 1; break;
  case AV_FIELD_TT:
  case AV_FIELD_TB: file.FieldOrder = 2; break;
  case AV_FIELD_BB:
  case AV_FIELD_BT: file.FieldOrder = 3; break;
  default: file.FieldOrder = 0; break;
  }
  // The average rate is the one frames follow; the stream's own guess stands in when the
  // container gives none, and wins when both agree within 2 %: an average over a duration
  // that leaves out the last frame's is a little off the nominal rate.
  AVRational rate = ValidRate(st->avg_frame_rate) ? st->avg_frame_rate : st->r_frame_rate;
  // Example: an average of 29.5 and a stream rate of 30 differ by 1.7 %, so 30 is used; 25 against
  // 50 differ by 100 %, so 25 stays.
  if (ValidRate(st->avg_frame_rate) && ValidRate(st->r_frame_rate) &&
      std::fabs(av_q2d(st->r_frame_rate) / av_q2d(st->avg_frame_rate) - 1) < 0.02)
    rate = st->r_frame_rate;
  rate = SnapRate(rate, st->r_frame_rate);
  if (ValidRate(rate)) {
    file.FrameRateNum = rate.num;
    file.FrameRateDen = rate.den;
  }
  // The frame count from the stream's duration, else the file's; absurd values stay 0.
  double seconds = 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
    seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
  else if (file.Duration > 0)
    seconds = static_cast<double>(file.Duration) / 1e6;
  if (file.FrameRateNum > 0 && std::isfinite(seconds) && seconds > 0) {
    // Example: 10 s at 30000/1001 gives 299.7, which rounds to 300 frames.
    const double frames = std::nearbyint(seconds * file.FrameRateNum / file.FrameRateDen);
    if (frames >= 1 && frames <= INT32_MAX) file.FrameCount = static_cast<int64_t>(frames);
  }
  // A container that counts its frames knows better than a duration that may leave out the
  // last frame's; a count far beyond the duration is not believed.
  if (st->nb_frames > file.FrameCount && st->nb_frames <= INT32_MAX &&
      (file.FrameCount == 0 || st->nb_frames <= file.FrameCount + file.FrameCount / 8 + 2))
    file.FrameCount = st->nb_frames;
  return true;
}

} // namespace

TMediaFile::~TMediaFile() {
  // The decoders go before the format context they read, and the context goes before the I/O
  // object it reads through.
  fVideo.reset();
  fAudio.reset();
  if (fFormat) avformat_close_input(&fFormat);
  fIo.reset();
}

TMediaLibrary &TMediaLibrary::Instance() {
  // A function-local static is built once on first use, and its constructor installs the log
  // callback before any file is opened.
  static TMediaLibrary instance;
  return instance;
}

TMediaLibrary::TMediaLibrary() { av_log_set_callback(&LogCallback); }

std::unique_ptr<TMediaResampler> TMediaLibrary::CreateResampler(int inRate, int outRate, int channels) {
  std::unique_ptr<TMediaResampler> resampler(new TMediaResampler(inRate, outRate, channels));
  if (!resampler->Init()) {
    KelLog("Media library: no resampler from ", inRate, " Hz to ", outRate, " Hz");
    return nullptr;
  }
  return resampler;
}

TMediaFile *TMediaLibrary::OpenMediaFile(const std::string &name, TStream &stream) {
  std::lock_guard lock(fLock);
  std::unique_ptr<TMediaFile> file(new TMediaFile);
  file->fIo = std::make_unique<TMediaIo>(stream);
  file->fFormat = file->fIo->OpenInput(name);
  // On failure the unique_ptr deletes the half-built file, which frees its TMediaIo as well.
  if (!file->fFormat) return nullptr;
  const AVFormatContext *f = file->fFormat;
  file->StartTime = f->start_time != AV_NOPTS_VALUE ? f->start_time : 0;
  file->Duration = f->duration != AV_NOPTS_VALUE && f->duration > 0 ? f->duration : 0;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVMediaType type = f->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
      // The first audio stream is the default, and every audio stream is counted so that callers
      // can pick one by number.
      if (file->AudioStreamIndex < 0) file->AudioStreamIndex = static_cast<int32_t>(i);
      ++file->AudioStreamCount;
    } else if (type == AVMEDIA_TYPE_VIDEO && file->VideoStreamIndex < 0 &&
               !(f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      // Only the first video stream that is not an attached picture counts, so cover art is never
      // taken for video.
      file->VideoStreamIndex = static_cast<int32_t>(i);
    }
  }
  // A video stream that fails the size limits is dropped, and the file is treated as audio-only.
  if (file->VideoStreamIndex >= 0 && !ReadVideoFacts(f, *file)) file->VideoStreamIndex = -1;
  if (const AVDictionaryEntry *comment = av_dict_get(f->metadata, "comment", nullptr, 0))
    file->Comment = comment->value;
  // Ownership passes to the caller, who hands the file back to CloseMediaFile.
  return file.release();
}

std::string TMediaLibrary::GetFormatName(const TMediaFile *file) {
  std::lock_guard lock(fLock);
  if (!file || !file->fFormat || !file->fFormat->iformat) return {};
  return file->fFormat->iformat->name;
}

void TMediaLibrary::CloseMediaFile(TMediaFile *file) {
  std::lock_guard lock(fLock);
  delete file;
}

bool TMediaLibrary::GetAudioInfo(TMediaFile *file, int number, TMediaAudioInfo &info) {
  std::lock_guard lock(fLock);
  if (!file) return false;
  const int index = FindAudioStream(file->fFormat, number);
  return index >= 0 && ReadAudioInfo(file->fFormat, index, info);
}

int TMediaLibrary::OpenAudioStream(TMediaFile *file, int number) {
  std::lock_guard lock(fLock);
  if (!file) return 0;
  // Any earlier decoder is dropped first, so a failed open leaves the file with no audio.
  file->fAudio.reset();
  const int index = FindAudioStream(file->fFormat, number);
  TMediaAudioInfo info;
  if (index < 0 || !ReadAudioInfo(file->fFormat, index, info)) return 0;
  file->fAudio = TMediaAudioDecoder::Open(file->fFormat, index, info.Rate, info.Channels);
  if (!file->fAudio) return 0;
  // Only the chosen stream is demuxed; the others would be read and thrown away.
  for (unsigned i = 0; i < file->fFormat->nb_streams; ++i)
    file->fFormat->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  // Each successful open refills AudioBuffer with kAudioBufferSize zero bytes.
  file->AudioBuffer.assign(TMediaFile::kAudioBufferSize, 0);
  // Packets read while the streams were probed are still queued, so decoding starts at
  // the file's start without a seek.
  return 1;
}

int32_t TMediaLibrary::GetNextAudioFrame(TMediaFile *file, uint8_t *buffer, int32_t capacity) {
  std::lock_guard lock(fLock);
  if (!file || !file->fAudio) return 0;
  return file->fAudio->Next(buffer, capacity);
}

bool TMediaLibrary::SeekAudio(TMediaFile *file, double ms) {
  std::lock_guard lock(fLock);
  if (!file || !file->fAudio) return false;
  return file->fAudio->Seek(ms);
}

void TMediaLibrary::CloseAudioStream(TMediaFile *file) {
  std::lock_guard lock(fLock);
  if (!file) return;
  file->fAudio.reset();
  file->AudioBuffer.clear();
  file->AudioBuffer.shrink_to_fit();
  if (file->fFormat)
    for (unsigned i = 0; i < file->fFormat->nb_streams; ++i) file->fFormat->streams[i]->discard = AVDISCARD_DEFAULT;
}

// ---- video ----

TMediaFramePtr TMediaLibrary::AllocBuffer(TMediaFile *file, int32_t format) {
  if (!file || file->VideoStreamIndex < 0) return nullptr;
  TMediaFramePtr frame(new TMediaFrame);
  if (!frame->fFrame) return nullptr;
  frame->Format = format;
  return frame;
}

TMediaFramePtr TMediaLibrary::AllocBufferWithData(TMediaFile *file, int32_t format) {
  if (!file || file->VideoStreamIndex < 0 || file->Width <= 0 || file->Height <= 0) return nullptr;
  // Only the five formats tied to FFmpeg's values by the static_assert are accepted.
  if (format != kPixYUV420 && format != kPixRGB24 && format != kPixBGR24 && format != kPixGray8 && format != kPixBGRA)
    return nullptr;
  TMediaFramePtr frame(new TMediaFrame);
  if (!frame->fFrame) return nullptr;
  frame->fFrame->format = format;
  frame->fFrame->width = file->Width;
  frame->fFrame->height = file->Height;
  // An alignment of 0 lets FFmpeg choose how the planes are aligned.
  if (av_frame_get_buffer(frame->fFrame, 0) < 0) return nullptr;
  frame->fOwnsData = true;
  frame->Refresh();
  return frame;
}

bool TMediaLibrary::EnsureVideo(TMediaFile *file) {
  if (!file || file->VideoStreamIndex < 0) return false;
  // An existing decoder is reused, and this check runs without the lock.
  if (file->fVideo) return true;
  {
    // Opening a codec touches FFmpeg's shared tables: with the others' opens.
    std::lock_guard lock(fLock);
    file->fVideo = TMediaVideoDecoder::Open(file->fFormat, file->VideoStreamIndex, fVideoThreads.load());
    // While audio is open its discard settings stay in place; otherwise only the video stream is
    // demuxed.
    if (file->fVideo && !file->fAudio)
      for (unsigned i = 0; i < file->fFormat->nb_streams; ++i)
        file->fFormat->streams[i]->discard =
            static_cast<int32_t>(i) == file->VideoStreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  // A failed open clears VideoStreamIndex, so later calls give up at once instead of trying again.
  if (!file->fVideo) file->VideoStreamIndex = -1; // no decoder: the file has no video we can show
  return file->fVideo != nullptr;
}

int64_t TMediaLibrary::GetNextVideoFrame(TMediaFile *file, TMediaFrame &frame) {
  if (!EnsureVideo(file)) return kNoPts;
  return file->fVideo->Next(frame);
}

void TMediaLibrary::GetFrameInfo(TMediaFrame &frame) {
  if (!frame.fFrame || !frame.HasData()) {
    // A frame without data reports neither interlacing nor top field first.
    frame.Interlaced = frame.TopFieldFirst = false;
    return;
  }
  frame.Interlaced = frame.fFrame->interlaced_frame != 0;
  frame.TopFieldFirst = frame.fFrame->top_field_first != 0;
}

bool TMediaLibrary::ConvertFrame(TMediaFile *file, const TMediaFrame &source, TMediaFrame &target) {
  if (!file || !file->fVideo) return false;
  return file->fVideo->Convert(source, target);
}

bool TMediaLibrary::SeekFile(TMediaFile *file, int32_t streamIndex, int64_t timestamp, bool backward) {
  if (!file || !file->fFormat) return false;
  // A negative index selects the video stream.
  if (streamIndex < 0) streamIndex = file->VideoStreamIndex;
  if (streamIndex < 0 || streamIndex >= static_cast<int32_t>(file->fFormat->nb_streams)) return false;
  // The video stream seeks through its decoder, which is opened first if needed; any other stream,
  // or video whose decoder failed to open, seeks the demuxer directly.
  if (streamIndex == file->VideoStreamIndex && EnsureVideo(file)) return file->fVideo->Seek(timestamp, backward);
  return av_seek_frame(file->fFormat, streamIndex, timestamp, backward ? AVSEEK_FLAG_BACKWARD : 0) >= 0;
}

void TMediaLibrary::FlushVideo(TMediaFile *file) {
  if (file && file->fVideo) file->fVideo->Flush();
}

int64_t TMediaLibrary::GetCurrentPts(TMediaFile *file) {
  // kNoPts until a video decoder exists.
  return file && file->fVideo ? file->fVideo->LastPts() : kNoPts;
}

} // namespace kel
