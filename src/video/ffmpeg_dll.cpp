/*
 * Implements the media library's handle operations over FFmpeg. OpenMediaFile builds a TMediaFile
 * whose TMediaIo opens the format context, then records the start time, the duration and the first
 * video and audio stream indices. The audio calls find a stream by its rank among the audio
 * streams, open a TMediaAudioDecoder on it and demux only that stream until CloseAudioStream
 * restores every stream's discard flag. Each handle operation holds the one mutex for its whole
 * run, and the constructor sends FFmpeg's log output to the program log.
 */
#include "video/ffmpeg_dll.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>

#include "core/log.h"
#include "video/media_audio.h"
#include "video/media_io.h"

namespace kel {

namespace {

// FFmpeg's own complaints go to our log instead of standard error, errors only: a
// damaged file can produce thousands of warnings.
void LogCallback(void *, int level, const char *format, va_list args) {
  // FFmpeg levels grow as severity falls, so anything above AV_LOG_ERROR (warnings, info, debug)
  // is dropped.
  if (level > AV_LOG_ERROR || !TKelLog::Instance().Enabled()) return;
  char line[512];
  // vsnprintf cuts longer messages at 511 characters and always ends the buffer with a terminator.
  std::vsnprintf(line, sizeof line, format, args);
  // FFmpeg messages usually end in a line break, which is trimmed so the log gets one clean line.
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  KelLog("FFmpeg: ", text);
}

// `number` is a rank among the audio streams, decremented only on audio streams: with streams
// video, audio, audio, number 1 gives index 2.
int FindAudioStream(const AVFormatContext *format, int number) {
  if (number < 0) return -1;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && number-- == 0) return static_cast<int>(i);
  return -1;
}

bool ReadAudioInfo(const AVFormatContext *format, int index, TMediaAudioInfo &info) {
  const AVCodecParameters *par = format->streams[index]->codecpar;
  // A stream without a decoder or without channels is not offered; more than two channels are
  // reported as 2.
  if (!avcodec_find_decoder(par->codec_id) || par->ch_layout.nb_channels < 1) return false;
  info.Rate = TMediaAudioDecoder::OutputRate(par->sample_rate);
  info.Channels = par->ch_layout.nb_channels == 1 ? 1 : 2;
  info.Bits = 16;
  return true;
}

} // namespace

TMediaFile::~TMediaFile() {
  // The decoder was opened on fFormat and fFormat was opened through fIo, so they are released in
  // that order.
  fAudio.reset();
  if (fFormat) avformat_close_input(&fFormat);
  fIo.reset();
}

TFFMpegDll &TFFMpegDll::Instance() {
  static TFFMpegDll instance;
  return instance;
}

TFFMpegDll::TFFMpegDll() { av_log_set_callback(&LogCallback); }

TMediaFile *TFFMpegDll::OpenMediaFile(const std::string &name, TStream &stream) {
  std::lock_guard lock(fLock);
  // Owned until the end, so an early return deletes the half-built handle and its TMediaIo.
  std::unique_ptr<TMediaFile> file(new TMediaFile);
  file->fIo = std::make_unique<TMediaIo>(stream);
  file->fFormat = file->fIo->OpenInput(name);
  if (!file->fFormat) return nullptr;
  const AVFormatContext *f = file->fFormat;
  // An unknown start counts as 0; an unknown or non-positive duration is stored as 0.
  file->StartTime = f->start_time != AV_NOPTS_VALUE ? f->start_time : 0;
  file->Duration = f->duration != AV_NOPTS_VALUE && f->duration > 0 ? f->duration : 0;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVMediaType type = f->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
      if (file->AudioStreamIndex < 0) file->AudioStreamIndex = static_cast<int32_t>(i);
      ++file->AudioStreamCount;
    } else if (type == AVMEDIA_TYPE_VIDEO && file->VideoStreamIndex < 0 &&
               !(f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      file->VideoStreamIndex = static_cast<int32_t>(i);
    }
  }
  return file.release();
}

std::string TFFMpegDll::GetFormatName(const TMediaFile *file) {
  std::lock_guard lock(fLock);
  if (!file || !file->fFormat || !file->fFormat->iformat) return {};
  return file->fFormat->iformat->name;
}

void TFFMpegDll::CloseMediaFile(TMediaFile *file) {
  std::lock_guard lock(fLock);
  delete file;
}

bool TFFMpegDll::GetAudioInfo(TMediaFile *file, int number, TMediaAudioInfo &info) {
  std::lock_guard lock(fLock);
  if (!file) return false;
  const int index = FindAudioStream(file->fFormat, number);
  return index >= 0 && ReadAudioInfo(file->fFormat, index, info);
}

int TFFMpegDll::OpenAudioStream(TMediaFile *file, int number) {
  std::lock_guard lock(fLock);
  if (!file) return 0;
  // Any previously open decoder is dropped first, so a failure below leaves no audio stream open.
  file->fAudio.reset();
  const int index = FindAudioStream(file->fFormat, number);
  TMediaAudioInfo info;
  if (index < 0 || !ReadAudioInfo(file->fFormat, index, info)) return 0;
  file->fAudio = TMediaAudioDecoder::Open(file->fFormat, index, info.Rate, info.Channels);
  if (!file->fAudio) return 0;
  // Only the chosen stream is demuxed; the others would be read and thrown away.
  for (unsigned i = 0; i < file->fFormat->nb_streams; ++i)
    file->fFormat->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  file->AudioBuffer.assign(TMediaFile::kAudioBufferSize, 0);
  // Packets read while the streams were probed are still queued, so decoding starts at
  // the file's start without a seek.
  return 1;
}

int32_t TFFMpegDll::GetNextAudioFrame(TMediaFile *file, uint8_t *buffer, int32_t capacity) {
  std::lock_guard lock(fLock);
  if (!file || !file->fAudio) return 0;
  return file->fAudio->Next(buffer, capacity);
}

bool TFFMpegDll::SeekAudio(TMediaFile *file, double ms) {
  std::lock_guard lock(fLock);
  if (!file || !file->fAudio) return false;
  return file->fAudio->Seek(ms);
}

void TFFMpegDll::CloseAudioStream(TMediaFile *file) {
  std::lock_guard lock(fLock);
  if (!file) return;
  file->fAudio.reset();
  file->AudioBuffer.clear();
  file->AudioBuffer.shrink_to_fit();
  // Every stream is demuxed again, undoing the discard flags OpenAudioStream set.
  if (file->fFormat)
    for (unsigned i = 0; i < file->fFormat->nb_streams; ++i) file->fFormat->streams[i]->discard = AVDISCARD_DEFAULT;
}

} // namespace kel
