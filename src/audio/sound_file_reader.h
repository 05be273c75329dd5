// TSoundFileReader: one sound file decoded as playback decodes it, for tools and offline
// work: opened through the stream access, probed, decoded by the built-in decoders and
// handed out as 16-bit stereo 44 100 Hz PCM, taken through the mixer's own conversion
// (TMixerFeed) from the converter's format: frame for frame what a channel playing the
// sound at full volume sends to the output, without the silence the converter pads its
// last block with.
//
// One thread at a time. Bad files fail Open (logged); they never crash or run away.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music_types.h"
#include "audio/stream_wrapper.h"
#include "core/utf.h"

namespace kel {

class TMixerFeed;
class TWavConverter;

class TSoundFileReader {
public:
  // Without handlers the name is a regular file ("?n" suffixes select a stream).
  explicit TSoundFileReader(TStreamHandlers handlers = {});
  ~TSoundFileReader();
  TSoundFileReader(const TSoundFileReader &) = delete;
  TSoundFileReader &operator=(const TSoundFileReader &) = delete;

  // Opens, probes and opens the built-in decoder. False when the file
  // cannot be opened, is not a playable sound, or its decoder refuses it.
  bool Open(UStringView name);
  // The probe's record (valid once the probe succeeded, even when Open failed later).
  const TMediaInfo &Info() const { return fInfo; }
  bool Probed() const { return fProbed; }
  // The converter's own output format.
  TWaveFormat SourceFormat() const;

  // Positions at `ms` from the sound's start, as a channel's SetPosition does.
  void Seek(double ms);
  // Appends up to `frames` frames of the output format to `out`; returns how many (0 at
  // the end of the sound).
  size_t Read(std::vector<int16_t> &out, size_t frames);

private:
  void Close();

  TStreamHandlers fHandlers;
  std::unique_ptr<TStream> fStream;
  std::unique_ptr<TWavConverter> fConverter;
  std::unique_ptr<TMixerFeed> fFeed;
  TMediaInfo fInfo;
  bool fProbed = false;
  bool fEnded = false;
  std::vector<int16_t> fPending; // output not yet handed out
};

} // namespace kel
