// Sounds through the media library (codec type 10: WMA, AAC, Monkey's Audio, FLAC, the
// audio of video files and anything else it knows): the probe that fills the record and
// TMediaLibraryConverter, which decodes audio stream n (the name's "?n" suffix, 0 without one)
// to 16-bit PCM and resamples it to the fixed output format when it differs.
//
// The media library reads only through the stream access. One thread at a time per
// converter; the probe may run on any thread.
#pragma once

#include <memory>

#include "audio/wav_converter.h"
#include "core/utf.h"
#include "media/media_library.h"

namespace kel {

// Fills `info` (already cleared) when the media library opens the stream and finds the
// name's audio stream in it; false (logged) otherwise.
bool ProbeMediaLibrary(TStream *stream, UStringView fileName, TMediaInfo &info);

class TMediaLibraryConverter : public TWavConverter {
public:
  TMediaLibraryConverter(TStream *stream, UStringView fileName);
  ~TMediaLibraryConverter() override;

  // False when the file does not open, lacks the audio stream or it has no decoder.
  bool Open(const TMediaInfo &info) override;
  void Seek(double ms) override;
  bool ReadInput() override { return true; } // the library reads the stream itself
  // Decodes the next audio; false at the end of the stream.
  bool ConvertInput(TLocalBuffer &input) override;

private:
  UString fFileName;
  int fStreamNumber = 0;
  std::unique_ptr<TStream> fView; // the stream as the library sees it
  TMediaFilePtr fFile;
  bool fAudioOpen = false;
  bool fEnded = false;
  bool fStarted = false; // audio handed out since the stream was opened
  TLocalBuffer fDecode;
};

} // namespace kel
