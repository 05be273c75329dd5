/*
 * Opens a sound by name: a name with the disk prefix is resolved by the accessor's real-file rule
 * and opened as a regular file, while any other name opens an entry of the show.
 */
#include "audio/show_sound_streams.h"

#include "core/log.h"
#include "show/file_accessor.h"

namespace kel {

std::unique_ptr<TStream> OpenShowSound(TFileAccessor &accessor, UStringView name) {
  if (name.substr(0, kLoadFromDiskPrefix.size()) == kLoadFromDiskPrefix) {
    const UStringView path = name.substr(kLoadFromDiskPrefix.size());
    const auto resolved = accessor.ResolveRealFile(path);
    std::unique_ptr<TStream> stream = resolved ? OpenRegularFile(*resolved) : nullptr;
    if (!stream) KelLog("Sound file not found on disk: ", UString(path));
    return stream;
  }
  return accessor.Open(name);
}

TStreamHandlers ShowSoundHandlers(TFileAccessor &accessor) {
  // The close hook does nothing, so each stream is freed when the unique_ptr it receives goes out
  // of scope.
  return {[&accessor](void *, UStringView name) { return OpenShowSound(accessor, name); },
          [](void *, std::unique_ptr<TStream>) {}};
}

} // namespace kel
