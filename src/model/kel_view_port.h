// Viewports: an object whose content children are seen only through its mask children
// (picture masks and video masks). The drawer renders the content off screen and draws it
// through the masks' accumulated coverage.
//
// Drawing thread only, like all drawing. A viewport without a visible mask shows nothing.
#pragma once

#include <vector>

#include "model/kel_object.h"
#include "render/3d_drawer.h"

namespace kel {

class TKelViewPort : public TKelObject {
public:
  explicit TKelViewPort(TKelObject *parent);

  void ReadKeys(const TCommonIniSection &section) override;
  // At the top: DrawSelf (the stacked draw calls Draw again for the content); nested: the
  // children that are not masks. Then the viewport commits.
  void Draw(TDeviceDrawer &drawer) override;
  void DrawSelf(TDeviceDrawer &drawer) override;

  // The drawer's records of the masks as drawn now (pictures and held video frames); an
  // invisible mask gets opacity 0. Videos hold their frame until AfterDrawn.
  std::vector<TMaskRecord> MaskRecords(TDeviceDrawer &drawer);
  static bool IsMask(const TKelObject &object);

  // The mask children, in order, as of the last Draw.
  std::vector<TKelObject *> Masks;
  int Nesting = 0;
};

// Installs the factory of "viewport", "mask" and "videomask" in front of the present one.
// Idempotent; any thread.
void InstallViewPortObjectKinds();

} // namespace kel
