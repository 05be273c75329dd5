// The main picture of a slide: the first plain picture or video object (depth first,
// parents before children) that is marked with an ImageIndex. Text macros read its size,
// name and metadata.
#pragma once

#include <functional>

#include "core/utf.h"
#include "image/bitmap.h"

namespace kel {

class TKelObject;

// What is known about a main picture.
struct TMainPictureFacts {
  TKelObject *Object = nullptr; // nullptr: the slide has none
  UString Name;                 // as the project text names it
  TSize Size;                   // 0 × 0 until it is loaded (a video: until its size is known)
  bool IsVideo = false;
};

// (root, out facts) → the object found, or nullptr.
using TMainPictureLookup = std::function<TKelObject *(TKelObject &root, TMainPictureFacts &facts)>;

// The thread that owns the tree. Searches with the installed lookup (the built-in one
// unless replaced).
TMainPictureFacts FindMainPicture(TKelObject &root);
// The built-in search.
TKelObject *DefaultMainPictureLookup(TKelObject &root, TMainPictureFacts &facts);
// Installs a lookup (nullptr: the built-in one) and returns the previous one. Call before
// slides are built (it is not locked).
TMainPictureLookup SetMainPictureLookup(TMainPictureLookup lookup);

} // namespace kel
