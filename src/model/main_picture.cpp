/*
 * Finds a slide's main picture by walking its object tree through a replaceable lookup kept in one
 * function-local static. FindMainPicture runs the installed lookup, or the built-in depth-first
 * Search when none is installed, and returns the facts it filled. SetMainPictureLookup swaps the
 * installed lookup and hands back the one before it.
 */
#include "model/main_picture.h"

#include <typeinfo>

#include "model/kel_image.h"
#include "model/kel_video.h"

namespace kel {

namespace {

TMainPictureLookup &Installed() {
  static TMainPictureLookup lookup;
  return lookup;
}

// Depth first, each node before its children; the first TKelImage or TKelVideo with an ImageIndex
// ends the walk, and facts are written only for that object.
TKelObject *Search(TKelObject &o, TMainPictureFacts &facts) {
  // Exactly these kinds: texts, buttons and masks are pictures too, but never the main one.
  if (typeid(o) == typeid(TKelImage)) {
    auto &image = static_cast<TKelImage &>(o);
    if (image.ImageIndex != kImageIndexNone) {
      facts.Object = &o;
      facts.Name = image.ImageName;
      if (const TImage *picture = image.Picture()) facts.Size = {picture->Width(), picture->Height()};
      return &o;
    }
  } else if (typeid(o) == typeid(TKelVideo)) {
    auto &video = static_cast<TKelVideo &>(o);
    if (video.ImageIndex != kImageIndexNone) {
      facts.Object = &o;
      facts.Name = video.FileName();
      facts.IsVideo = true;
      if (video.Extractor && video.Extractor->Params)
        facts.Size = {video.Extractor->Params->Width, video.Extractor->Params->Height};
      return &o;
    }
  }
  for (auto &child : o.Children)
    if (TKelObject *found = Search(*child, facts)) return found;
  return nullptr;
}

} // namespace

TKelObject *DefaultMainPictureLookup(TKelObject &root, TMainPictureFacts &facts) {
  facts = {};
  return Search(root, facts);
}

TMainPictureFacts FindMainPicture(TKelObject &root) {
  TMainPictureFacts facts;
  const TMainPictureLookup &lookup = Installed();
  if (lookup) {
    // A custom lookup that answers nullptr may have written part of the facts; they are reset so a
    // miss reads as no picture.
    if (!lookup(root, facts)) facts = {};
  } else {
    DefaultMainPictureLookup(root, facts);
  }
  return facts;
}

TMainPictureLookup SetMainPictureLookup(TMainPictureLookup lookup) {
  // Moving out empties the static, and the next line refills it; an empty lookup makes
  // FindMainPicture use the built-in search.
  TMainPictureLookup previous = std::move(Installed());
  Installed() = std::move(lookup);
  return previous;
}

} // namespace kel
