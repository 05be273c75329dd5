// The streams of a show's sounds: what the sound player's open hook opens for a name.
// A name starting with "LoadFromDisk:" names a file on disk, found by the accessor's
// real-file rule (as named, the style folder, the base folder) and opened only when it
// is a regular file (never a pipe, device or folder); any other name is an entry of the
// show opened through the accessor.
//
// Any thread that owns the accessor (accessors are used by one thread at a time); a name
// that finds nothing gives nullptr.
#pragma once

#include <memory>

#include "audio/stream_wrapper.h"
#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TFileAccessor;

inline constexpr std::u16string_view kLoadFromDiskPrefix = u"LoadFromDisk:";

std::unique_ptr<TStream> OpenShowSound(TFileAccessor &accessor, UStringView name);
// Open and close hooks over OpenShowSound; the accessor must outlive them.
TStreamHandlers ShowSoundHandlers(TFileAccessor &accessor);

} // namespace kel
