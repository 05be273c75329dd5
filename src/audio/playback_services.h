// TPlaybackServices: what playback is plugged together from — the sound device, the probe
// that reads a sound's record, the decoders, and the composite sounds that play without a
// stream of their own. It is one plain object, filled in where a player is made
// (BuiltInPlaybackServices, or a test's own) and handed to the device-level sound player,
// which keeps it for its channels and their decoders. Nothing here is process-wide: two
// players may run with different services side by side.
//
// Every member may be empty; its line says what an empty one means. The operations are
// const and may be called from any thread (the functions they hold must allow that).
#pragma once

#include <functional>
#include <memory>

#include "audio/music_types.h"
#include "audio/stream_wrapper.h"
#include "core/utf.h"

namespace kel {

class TStream;
class TWavConverter;
class TSoundDevice;
struct TPlaybackServices;

// The sound device (an unusable device says so through IsAvailable).
using TDeviceFactory = std::function<std::unique_ptr<TSoundDevice>()>;
// The decoder for a probed record, or nullptr. The stream is borrowed.
using TConverterFactory = std::function<std::unique_ptr<TWavConverter>(
    TStream *stream, UStringView fileName, const TMediaInfo &info)>;
// Fills the record for a stream. False: not a sound it can play.
using TMediaInfoProbe =
    std::function<bool(TStream *stream, UStringView fileName, TMediaInfo &info)>;
// True when the record is complete for that name without opening any stream.
using TPreOpenProbe = std::function<bool(UStringView fileName, TMediaInfo &info)>;
// True for names that are played without a stream (from the named converter factory).
using TStreamlessNameTest = std::function<bool(UStringView fileName)>;
// The converter of a streamless name; it opens what it needs through `streams` and decodes
// it with `services`.
using TNamedConverterFactory = std::function<std::unique_ptr<TWavConverter>(
    const TStreamHandlers &streams, const TPlaybackServices &services, UStringView fileName)>;

struct TPlaybackServices {
  // Empty, or giving nullptr: the SDL2 device.
  TDeviceFactory Device;
  // The media-info extractor. Empty: nothing is playable.
  TMediaInfoProbe Probe;
  // Empty: integer and float PCM (codec types 1 and 3) get the base converter, others none.
  TConverterFactory Decoder;
  // Empty: every name is probed through its stream.
  TPreOpenProbe PreOpenProbe;
  // Empty: no name is streamless.
  TStreamlessNameTest Streamless;
  // Empty: streamless names give no converter.
  TNamedConverterFactory NamedConverter;

  std::unique_ptr<TSoundDevice> CreateDevice() const;
  std::unique_ptr<TWavConverter> CreateConverter(TStream *stream, UStringView fileName,
                                                 const TMediaInfo &info) const;
  // Clears the record first; false without a probe.
  bool ExtractMediaInfo(TStream *stream, UStringView fileName, TMediaInfo &info) const;
  bool IsStreamless(UStringView fileName) const { return Streamless && Streamless(fileName); }
  std::unique_ptr<TWavConverter> CreateNamedConverter(const TStreamHandlers &streams,
                                                      UStringView fileName) const;
};

} // namespace kel
