#include "audio/sound_file_reader.h"

#include <algorithm>
#include <cstring>

#include "audio/decoder_factory.h"
#include "audio/media_info_extractor.h"
#include "audio/mixer_feed.h"
#include "audio/wav_converter.h"
#include "core/log.h"

namespace kel {

namespace {
constexpr uint32_t kRenderFrames = 4096;
}

TSoundFileReader::TSoundFileReader(TStreamHandlers handlers) : fHandlers(std::move(handlers)) {}

TSoundFileReader::~TSoundFileReader() { Close(); }

void TSoundFileReader::Close() {
  fConverter.reset();
  if (fStream) StreamWrapper().Close(fHandlers, this, std::move(fStream));
}

bool TSoundFileReader::Open(UStringView name) {
  Close();
  fInfo.Clear();
  fProbed = false;
  TStreamWrapper &access = StreamWrapper();
  fStream = access.Open(fHandlers, this, name);
  if (!fStream) return false;
  fProbed = TMediaInfoExtractor::Extract(fStream.get(), name, fInfo);
  if (!fProbed) return false;
  TMediaInfo copy = fInfo;
  if (copy.RiffWrapped && copy.CodecType == kCodecMpeg && copy.DataOffset != 0) {
    // MPEG inside RIFF is decoded as if it started the file.
    access.Close(fHandlers, this, std::move(fStream));
    fStream = access.OpenShifted(fHandlers, this, name, copy.DataOffset);
    copy.DataOffset = 0;
    if (!fStream) return false;
  }
  fConverter = CreateDecoder(fStream.get(), name, copy);
  if (!fConverter || !fConverter->Open(copy)) {
    KelLog("Sound decoder refused: ", UString(name));
    fConverter.reset();
    return false;
  }
  Seek(0);
  if (!fFeed->Valid()) {
    KelLog("Sound format the mixer cannot play: ", UString(name));
    fConverter.reset();
    return false;
  }
  return true;
}

TWaveFormat TSoundFileReader::SourceFormat() const { return fConverter ? fConverter->OutputFormat() : TWaveFormat{}; }

void TSoundFileReader::Seek(double ms) {
  fPending.clear();
  fEnded = !fConverter;
  fFeed.reset();
  if (!fConverter) return;
  // A playback instance starts with an empty buffer at every position: so does the feed.
  fFeed = std::make_unique<TMixerFeed>(fConverter->OutputFormat());
  fConverter->Seek(ms);
}

size_t TSoundFileReader::Read(std::vector<int16_t> &out, size_t frames) {
  while (fPending.size() < frames * 2 && !fEnded) {
    const uint32_t n = kRenderFrames * fConverter->OutputFormat().BlockAlign;
    const bool more = fConverter->Render(n);
    TLocalBuffer &o = fConverter->Output();
    const uint32_t real = n - std::min(fConverter->PaddedBytes(), n); // Render leaves at least n bytes
    fFeed->Push(o.Data(), real, fPending);
    o.Consume(n);
    if (!more || fConverter->PaddedBytes() > 0) {
      fEnded = true;
      // At the output rate every frame pushed has been mixed already; Finish would only
      // add the first frame of the silence that follows.
      if (fConverter->OutputFormat().SamplesPerSec != kOutputRate) fFeed->Finish(fPending);
    }
  }
  const size_t take = std::min(frames, fPending.size() / 2);
  out.insert(out.end(), fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(take * 2));
  fPending.erase(fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(take * 2));
  return take;
}

} // namespace kel
