// Ogg Vorbis through libvorbisfile, reading through the stream access: the probe that
// fills the record of an Ogg Vorbis file (codec type 6) and TOggConverter, which decodes
// it to 16-bit PCM at the file's rate, mono or stereo (more channels are mixed down;
// samples beyond full scale clamp). Seeks are exact to the sample.
//
// One thread at a time per converter; the probe is a free function for any thread.
#pragma once

#include <memory>

#include "audio/wav_converter.h"

namespace kel {

// Fills `info` (already cleared) for an Ogg Vorbis stream; false (logged) for anything else.
bool ProbeOggVorbis(TStream *stream, TMediaInfo &info);

class TOggConverter : public TWavConverter {
public:
  explicit TOggConverter(TStream *stream);
  ~TOggConverter() override;

  // False when the stream does not open as Ogg Vorbis with the record's rate.
  bool Open(const TMediaInfo &info) override;
  void Seek(double ms) override;
  // The Vorbis reader reads the stream itself: always true.
  bool ReadInput() override { return true; }
  // Decodes the next packets; false at the end of the stream or after a broken one.
  bool ConvertInput(TLocalBuffer &input) override;

private:
  struct TState;
  std::unique_ptr<TState> fState;
  TLocalBuffer fDecode;
  bool fEnded = false;
};

} // namespace kel
