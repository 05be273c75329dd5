#include "audio/sound_file_reader.h"

#include <algorithm>
#include <cstring>

#include "audio/decoder_registry.h"
#include "audio/music_registry.h"
#include "audio/pcm_resample.h"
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
  RegisterDecoders();
  fInfo.Clear();
  fProbed = false;
  TStreamWrapperClass &access = StreamWrapper();
  fStream = access.Open(fHandlers, this, name);
  if (!fStream) return false;
  fProbed = ExtractMediaInfo(fStream.get(), name, fInfo);
  if (!fProbed) return false;
  TMediaInfo copy = fInfo;
  if (copy.RiffWrapped && copy.CodecType == kCodecMpeg && copy.DataOffset != 0) {
    // MPEG inside RIFF is decoded as if it started the file.
    access.Close(fHandlers, this, std::move(fStream));
    fStream = access.OpenShifted(fHandlers, this, name, copy.DataOffset);
    copy.DataOffset = 0;
    if (!fStream) return false;
  }
  fConverter = CreateConverter(fStream.get(), name, copy);
  if (!fConverter || !fConverter->Open(copy)) {
    KelLog("Sound decoder refused: ", UString(name));
    fConverter.reset();
    return false;
  }
  const TWaveFormat source = fConverter->OutputFormat();
  if (!(source == kOutputFormat)) {
    fResampler = std::make_unique<TPcmResampler>(source, kOutputFormat);
    if (!fResampler->Valid()) {
      fConverter.reset();
      return false;
    }
  }
  Seek(0);
  return true;
}

TWaveFormat TSoundFileReader::SourceFormat() const { return fConverter ? fConverter->OutputFormat() : TWaveFormat{}; }

void TSoundFileReader::Seek(double ms) {
  fSource.clear();
  fPending.clear();
  fEnded = !fConverter;
  if (fResampler) fResampler->Reset();
  if (fConverter) fConverter->Seek(ms);
}

size_t TSoundFileReader::Read(std::vector<int16_t> &out, size_t frames) {
  while (fPending.size() < frames * 2 && !fEnded) {
    const uint32_t block = fConverter->OutputFormat().BlockAlign;
    const uint32_t n = kRenderFrames * block;
    const bool more = fConverter->Render(n);
    TLocalBuffer &o = fConverter->Output();
    const uint32_t real = n - std::min(fConverter->PaddedBytes(), n); // Render leaves at least n bytes
    if (!more || fConverter->PaddedBytes() > 0) fEnded = true;
    fSource.insert(fSource.end(), o.Data(), o.Data() + real);
    o.Consume(n);
    const size_t whole = fSource.size() - fSource.size() % block;
    if (fResampler) {
      const size_t at = fPending.size();
      fPending.resize(at + fResampler->OutputSize(whole) / 2);
      const uint64_t written = fResampler->Convert(fSource.data(), whole, reinterpret_cast<uint8_t *>(fPending.data() + at));
      fPending.resize(at + written / 2);
    } else {
      const size_t at = fPending.size();
      fPending.resize(at + whole / 2);
      std::memcpy(fPending.data() + at, fSource.data(), whole);
    }
    fSource.erase(fSource.begin(), fSource.begin() + static_cast<ptrdiff_t>(whole));
  }
  const size_t take = std::min(frames, fPending.size() / 2);
  out.insert(out.end(), fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(take * 2));
  fPending.erase(fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(take * 2));
  return take;
}

} // namespace kel
