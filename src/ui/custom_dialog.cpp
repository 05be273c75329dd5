/*
 * Implements the dialog scale, the items' default sizes and a box's run state and placement. One
 * function-local scale serves the whole process: SetDialogScale replaces it after resetting
 * implausible dpi values, DialogScale reads it, and Scale and Scale16 turn 96-dpi design pixels
 * into screen pixels through it. Each item starts at its kind's default size, which Add then
 * overwrites with explicit bounds. PlaceOn scales the box, centres it on the work area or on the
 * parent's client area, then clamps the corner to the screen.
 */
#include "ui/custom_dialog.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

TDialogScale &ProcessScale() {
  static TDialogScale scale;
  return scale;
}

} // namespace

int32_t TDialogScale::Scale(int32_t v) const {
  // nearbyint follows the current rounding mode, which is half to even by default. At 144 dpi, 5
  // becomes 7.5 and rounds to 8, while 7 becomes 10.5 and rounds to 10.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(v) * DpiY / 96.0));
}

int16_t TDialogScale::Scale16(int32_t v) const {
  // The result is clamped to the int16 range, so a very large rectangle saturates at the limit
  // instead of being cut to 16 bits.
  return static_cast<int16_t>(std::clamp<int32_t>(Scale(v), INT16_MIN, INT16_MAX));
}

int TDialogScale::FontPointSize() const {
  // At a horizontal 120 dpi the size is 9 points whatever DpiY is. Otherwise it is 8 points
  // scaled, so 144 dpi gives 12.
  if (DpiX == 120) return 9;
  return static_cast<int>(std::nearbyint(8.0 * DpiY / 96.0));
}

const TDialogScale &DialogScale() { return ProcessScale(); }

void SetDialogScale(const TDialogScale &scale) {
  TDialogScale s = scale;
  // A screen that reports nothing sensible keeps the design size.
  if (s.DpiX < 24 || s.DpiX > 2400) s.DpiX = 96;
  if (s.DpiY < 24 || s.DpiY > 2400) s.DpiY = 96;
  // Replaces the single process-wide scale that DialogScale returns.
  ProcessScale() = s;
}

TDialogRect TCustomDialogItem::Scaled(const TDialogScale &scale) const {
  return {scale.Scale16(Bounds.X), scale.Scale16(Bounds.Y), scale.Scale16(Bounds.Width), scale.Scale16(Bounds.Height)};
}

TDialogItem::TDialogItem(TDialog &owner, TDialogItemKind kind) : Owner(owner), Kind(kind) {
  Bounds = DefaultSize(kind);
}

TDialogRect TDialogItem::DefaultSize(TDialogItemKind kind) {
  switch (kind) {
  case TDialogItemKind::Button: return {0, 0, 50, 14};
  case TDialogItemKind::CheckBox: return {0, 0, 50, 8};
  case TDialogItemKind::Edit: return {0, 0, 50, 12};
  case TDialogItemKind::Static: return {0, 0, 50, 8};
  }
  return {};
}

void TDialog::Close(int result) {
  Result = result;
  fEnded = true;
}

TDialogItem *TDialog::ItemById(uint16_t id) const {
  for (const auto &item : Items)
    if (item->Id == id) return item.get();
  return nullptr;
}

std::optional<std::pair<int32_t, int32_t>> TDialog::PlaceOn(const TScreenRect &screen, const TScreenRect &workArea,
                                                            const TScreenRect &parentClient,
                                                            const TDialogScale &scale) const {
  const TDialogRect box = Scaled(scale);
  int64_t x, y;
  switch (Placement) {
  case TDialogPlacement::CentreOnScreen:
    // The int64 arithmetic keeps the difference from overflowing. A box wider than the area gets a
    // negative offset here, which the clamp below pins to 0.
    x = workArea.X + (int64_t{workArea.Width} - box.Width) / 2;
    y = workArea.Y + (int64_t{workArea.Height} - box.Height) / 2;
    break;
  case TDialogPlacement::CentreOnParent:
    // An empty parent area gives no position, so placement is left to the system.
    if (parentClient.Width <= 0 || parentClient.Height <= 0) return std::nullopt;
    x = parentClient.X + (int64_t{parentClient.Width} - box.Width) / 2;
    y = parentClient.Y + (int64_t{parentClient.Height} - box.Height) / 2;
    break;
  default: return std::nullopt;
  }
  // Clamping to the right edge comes first, then to 0, so the top-left corner always stays on
  // screen. For a screen 800 wide and a box 1000 wide, min gives at most −200 and max then gives
  // 0.
  x = std::max<int64_t>(0, std::min<int64_t>(int64_t{screen.Width} - box.Width, x));
  y = std::max<int64_t>(0, std::min<int64_t>(int64_t{screen.Height} - box.Height, y));
  return std::make_pair(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

} // namespace kel
