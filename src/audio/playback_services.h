// The registration points through which the decoders, composite sounds and the platform
// plug into playback. Each is a process-wide hook, set at start-up (or by a test) and read
// whenever a channel or player is made. Setters and getters may be called from any thread
// (under one lock; a getter returns a copy); each setter returns the hook it replaced so a
// test can put it back. An unset hook means "not available" unless its line says otherwise.
#pragma once

#include <functional>
#include <memory>

#include "audio/music_types.h"
#include "core/utf.h"

namespace kel {

class TStream;
class TWavConverter;
class TSoundDevice;
class TSoundPlayer;

// A player ready to play, or nullptr (no usable device or clock).
using TPlayerFactory = std::function<std::unique_ptr<TSoundPlayer>()>;
// The sound device (never nullptr; an unusable device says so through IsAvailable).
using TDeviceFactory = std::function<std::unique_ptr<TSoundDevice>()>;
// The decoder for a probed record, or nullptr. The stream is borrowed.
using TConverterFactory = std::function<std::unique_ptr<TWavConverter>(
    TStream *stream, UStringView fileName, const TMediaInfo &info)>;
// Fills the record for a stream (the media-info extractor, and the fallback probe it asks
// for files it does not know). False: not a sound it can play.
using TMediaInfoProbe =
    std::function<bool(TStream *stream, UStringView fileName, TMediaInfo &info)>;
// True when the record is complete for that name without opening any stream.
using TPreOpenProbe = std::function<bool(UStringView fileName, TMediaInfo &info)>;
// True for names that are played without a stream (from the named converter factory).
using TStreamlessNameTest = std::function<bool(UStringView fileName)>;
using TNamedConverterFactory =
    std::function<std::unique_ptr<TWavConverter>(TSoundPlayer *player, UStringView fileName)>;

// Unset: the device layer's own player factory (a player over the device factory's device,
// nullptr when the device or its clock is unusable).
TPlayerFactory SetPlayerFactory(TPlayerFactory factory);
TPlayerFactory GetPlayerFactory();
// Unset: the SDL2 device.
TDeviceFactory SetDeviceFactory(TDeviceFactory factory);
TDeviceFactory GetDeviceFactory();
// Unset: integer and float PCM (codec types 1 and 3) get the base converter, others nothing.
TConverterFactory SetConverterFactory(TConverterFactory factory);
TConverterFactory GetConverterFactory();
TMediaInfoProbe SetMediaInfoExtractor(TMediaInfoProbe extractor);
TMediaInfoProbe GetMediaInfoExtractor();
TMediaInfoProbe SetMediaInfoFallbackProbe(TMediaInfoProbe probe);
TMediaInfoProbe GetMediaInfoFallbackProbe();
TPreOpenProbe SetPreOpenProbe(TPreOpenProbe probe);
TPreOpenProbe GetPreOpenProbe();
TStreamlessNameTest SetStreamlessNameTest(TStreamlessNameTest test);
TStreamlessNameTest GetStreamlessNameTest();
TNamedConverterFactory SetNamedConverterFactory(TNamedConverterFactory factory);
TNamedConverterFactory GetNamedConverterFactory();

// The effective hooks, with the defaults above filled in.
std::unique_ptr<TWavConverter> CreateConverter(TStream *stream, UStringView fileName,
                                               const TMediaInfo &info);
// The extractor; false when none is registered.
bool ExtractMediaInfo(TStream *stream, UStringView fileName, TMediaInfo &info);

// Sets a hook for the life of a scope and puts the previous one back (tests, tools).
template <class Hook> class TScopedAudioHook {
public:
  using TSetter = Hook (*)(Hook);
  TScopedAudioHook(TSetter setter, Hook hook) : fSetter(setter), fPrevious(setter(std::move(hook))) {}
  ~TScopedAudioHook() { fSetter(std::move(fPrevious)); }
  TScopedAudioHook(const TScopedAudioHook &) = delete;
  TScopedAudioHook &operator=(const TScopedAudioHook &) = delete;

private:
  TSetter fSetter;
  Hook fPrevious;
};

} // namespace kel
