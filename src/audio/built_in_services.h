// The playback services the programs play with: the media-info extractor, the built-in
// decoders, and composite sounds (probed from their descriptor, played without a stream by
// TCompositeConverter). Nothing a show carries is ever loaded as code. The device is left
// empty: the SDL2 device.
#pragma once

#include "audio/playback_services.h"

namespace kel {

// Any thread; a new object every call.
TPlaybackServices BuiltInPlaybackServices();

} // namespace kel
