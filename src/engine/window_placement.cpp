/*
 * Chooses the show window's monitor and rectangle from the show's size, its window mode and the
 * command line.
 */
#include "engine/window_placement.h"

#include <algorithm>
#include <cmath>

namespace kel {

size_t ChooseMonitor(const TCommandsStorage &commands, const std::vector<TMonitor> &monitors) {
  if (const TCommandItem *display = commands.Item(u"display")) {
    // -display 1 names monitors[0]. A missing or out-of-range number falls back to the primary
    // monitor, then to index 0.
    int32_t d = display->AsInteger(0) - 1;
    if (d >= 0 && static_cast<size_t>(d) < monitors.size()) return static_cast<size_t>(d);
  }
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return i;
  return 0;
}

TWindowPlacement PlaceWindow(int32_t w, int32_t h, int32_t mode, const TCommandsStorage &commands,
                             const std::vector<TMonitor> &monitors, TIntSize frameExtra) {
  TWindowPlacement p;
  p.framed = mode == 1;
  p.sizable = p.framed && commands.Exists(u"resize");
  p.fullScreen = mode == 0;
  TIntRect area;
  if (!monitors.empty()) {
    // -desktopalign takes the bounding box of all monitors.
    if (commands.Exists(u"desktopalign")) {
      area = monitors[0].bounds;
      for (const auto &m : monitors) {
        area.left = std::min(area.left, m.bounds.left);
        area.top = std::min(area.top, m.bounds.top);
        area.right = std::max(area.right, m.bounds.right);
        area.bottom = std::max(area.bottom, m.bounds.bottom);
      }
    } else {
      area = monitors[ChooseMonitor(commands, monitors)].bounds;
    }
  }
  TIntSize areaSize{area.right - area.left, area.bottom - area.top};
  // The size comes from the show's text: held to a range where adding the frame cannot
  // overflow (a larger window is shrunk to the monitor below anyway).
  constexpr int32_t kMaxSide = 1 << 20;
  // Full screen takes the whole area; other modes take the requested client size.
  TIntSize s = mode == 0 ? areaSize : TIntSize{std::clamp(w, 1, kMaxSide), std::clamp(h, 1, kMaxSide)};
  TIntSize f = p.framed ? frameExtra : TIntSize{};
  TIntSize o{s.w + f.w, s.h + f.h};
  // For example, a 1920 by 1080 client with no frame on a 1280 by 1024 area gets scale =
  // min(1024/1080, 1280/1920) = 0.667, giving 1280 by 720. An area smaller than the frame gives a
  // negative scale, which is held at 0.
  if ((o.w > areaSize.w || o.h > areaSize.h) && s.w > 0 && s.h > 0) {
    double scale = std::min(double(areaSize.h - f.h) / s.h, double(areaSize.w - f.w) / s.w);
    scale = std::max(scale, 0.0);
    o = {static_cast<int32_t>(std::lround(s.w * scale)) + f.w, static_cast<int32_t>(std::lround(s.h * scale)) + f.h};
  }
  // Centres the outer rectangle in the area; the client size is the outer size minus the frame.
  int32_t left = (area.left + area.right - o.w) / 2, top = (area.top + area.bottom - o.h) / 2;
  p.window = {left, top, left + o.w, top + o.h};
  p.client = {o.w - f.w, o.h - f.h};
  return p;
}

} // namespace kel
