// TAdpcmConverter: plays Microsoft ADPCM sounds (codec type 2). Reads whole blocks,
// decodes them with our own TAdpcmDecoder into 16-bit PCM of the file's channels and rate
// (the output format), keeps a partial block for the next read and drops a short last
// block. Seeks land on the exact frame: the block holding it is decoded and the frames
// before it dropped.
//
// One thread at a time, like every converter; reads go through the stream access.
#pragma once

#include <memory>

#include "audio/adpcm_decoder.h"
#include "audio/wav_converter.h"

namespace kel {

class TAdpcmConverter : public TWavConverter {
public:
  static constexpr uint32_t kAdpcmChunkSize = 2048;

  explicit TAdpcmConverter(TStream *stream);

  // False for a record whose ADPCM format does not pass TAdpcmFormat::Parse.
  bool Open(const TMediaInfo &info) override;
  void Seek(double ms) override;
  bool ConvertInput(TLocalBuffer &input) override;

private:
  std::unique_ptr<TAdpcmDecoder> fDecoder;
  TLocalBuffer fDecode;
  uint64_t fDropBytes = 0; // decoded bytes still to drop after a seek
  bool fLoggedBad = false;
};

} // namespace kel
