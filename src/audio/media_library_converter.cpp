/*
 * Connects the media library to the converter pipeline. ProbeMediaLibrary opens a stream through a
 * TStreamAccessView only to confirm that the named audio stream exists, then fills the record with
 * the fixed output format. TMediaLibraryConverter opens the file again in Open, decodes frames in
 * ConvertInput into fDecode and passes them to ConvertBase, which resamples when the decoded
 * format differs. The stream number comes from the name's suffix, and the library is given the
 * name without it.
 */
#include "audio/media_library_converter.h"

#include <algorithm>
#include <cmath>

#include "audio/stream_access_view.h"
#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

namespace {

std::string LibraryName(UStringView fileName) { return ToUtf8(TStreamWrapper::StripStreamSuffix(fileName)); }

} // namespace

bool ProbeMediaLibrary(TStream *stream, UStringView fileName, TMediaInfo &info) {
  TMediaLibrary &library = TMediaLibrary::Instance();
  TStreamAccessView view(stream);
  TMediaFilePtr file(library.OpenMediaFile(LibraryName(fileName), view));
  if (!file) return false;
  TMediaAudioInfo audio;
  const int number = TStreamWrapper::StreamNumber(fileName);
  if (!library.GetAudioInfo(file.get(), number, audio)) {
    KelLog("Media library: no audio stream ", number, " in ", UString(fileName));
    return false;
  }
  info.CodecType = kCodecMediaLibrary;
  info.Format = kOutputFormat;
  info.DataOffset = 0;
  // The stream's size is clamped into 32 bits: a negative size becomes 0, and one beyond
  // UINT32_MAX is capped there.
  info.DataSize = static_cast<uint32_t>(std::clamp<int64_t>(StreamWrapper().Size(stream), 0, UINT32_MAX));
  // Rounds the library's duration to the nearest thousandth of its unit (1 499 → 1, 1 500 → 2) and
  // caps it at INT32_MAX.
  info.Duration = static_cast<int32_t>(std::min<int64_t>((file->Duration + 500) / 1000, INT32_MAX));
  return true;
}

TMediaLibraryConverter::TMediaLibraryConverter(TStream *stream, UStringView fileName)
    : TWavConverter(stream), fFileName(fileName), fStreamNumber(TStreamWrapper::StreamNumber(fileName)) {}

TMediaLibraryConverter::~TMediaLibraryConverter() {
  // The audio stream is closed only when Open got as far as opening it, and before the file itself
  // is released.
  if (fFile && fAudioOpen) TMediaLibrary::Instance().CloseAudioStream(fFile.get());
  fFile.reset();
}

bool TMediaLibraryConverter::Open(const TMediaInfo &info) {
  TMediaLibrary &library = TMediaLibrary::Instance();
  // Held as a member so the view lives as long as fFile, which reads through it.
  fView = std::make_unique<TStreamAccessView>(fStream);
  fFile.reset(library.OpenMediaFile(LibraryName(fFileName), *fView));
  TMediaAudioInfo audio;
  if (!fFile || fFile->AudioStreamCount < 1 || !library.GetAudioInfo(fFile.get(), fStreamNumber, audio) ||
      library.OpenAudioStream(fFile.get(), fStreamNumber) <= 0) {
    fFile.reset();
    return false;
  }
  fAudioOpen = true;
  const TWaveFormat decoded = MakePcmFormat(static_cast<uint16_t>(audio.Channels), static_cast<uint32_t>(audio.Rate),
                                            static_cast<uint16_t>(audio.Bits ? audio.Bits : 16));
  fDecode.SetFormat(decoded);
  TMediaInfo copy = info;
  // The base converter is opened for the output format, since the decoded PCM is either already in
  // it or resampled to it below.
  copy.Format = kOutputFormat;
  if (!TWavConverter::Open(copy)) return false;
  if (!(decoded == kOutputFormat) && !InstallResampler(decoded)) return false;
  // Reserves room for one full library audio buffer, the most a single ConvertInput writes.
  fDecode.Reserve(TMediaFile::kAudioBufferSize);
  return true;
}

void TMediaLibraryConverter::Seek(double ms) {
  fInput.Clear();
  fOutput.Clear();
  fDecode.Clear();
  if (fResampler) fResampler->Reset();
  // NaN and negative positions start from 0.
  if (std::isnan(ms) || ms < 0) ms = 0;
  fPosition = ms;
  // A freshly opened stream is at its start already; not every file can seek.
  if (!fStarted && ms == 0) return;
  fStarted = false;
  // Positions are capped at 4e12 before seeking; a failed seek, or no file, marks the stream
  // ended, so ConvertInput returns false until the next Seek succeeds.
  fEnded = !fFile || !TMediaLibrary::Instance().SeekAudio(fFile.get(), std::min(ms, 4.0e12));
}

bool TMediaLibraryConverter::ConvertInput(TLocalBuffer &) {
  if (!fFile || fEnded) return false;
  TMediaFile *file = fFile.get();
  const int32_t got = TMediaLibrary::Instance().GetNextAudioFrame(file, file->AudioBuffer.data(),
                                                               static_cast<int32_t>(file->AudioBuffer.size()));
  // A zero or negative count ends decoding, and ConvertInput returns false from then on.
  if (got <= 0) {
    fEnded = true;
    return false;
  }
  // Records that audio was handed out, so a later Seek(0) really seeks instead of returning early.
  fStarted = true;
  fDecode.Write(file->AudioBuffer.data(), static_cast<uint32_t>(got));
  return ConvertBase(fDecode);
}

} // namespace kel
