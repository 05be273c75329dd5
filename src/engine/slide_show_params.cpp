/*
 * Turns section main of the project text into window parameters, starting from the screen size and
 * the default caption.
 */
#include "engine/slide_show_params.h"

namespace kel {

TSlideShowParams ReadSlideShowParams(const TIniStorage &text, int32_t screenWidth, int32_t screenHeight) {
  TSlideShowParams p;
  p.OutputWidth = screenWidth;
  p.OutputHeight = screenHeight;
  const TIniSection *main = text.FindSection(u"main");
  if (!main) return p;
  p.Caption = main->ReadString(u"projectname", p.Caption);
  p.ScreenMode = main->ReadInteger(u"opt_scr_full", 1);
  // Only mode 0 reads the border flag and, when framed, opt_scr_caption; modes 0 and 3 take their
  // size from the text.
  if (p.ScreenMode == 0) {
    p.HasBorder = !main->ReadBool(u"opt_withoutborder", true);
    if (p.HasBorder) p.Caption = main->ReadString(u"opt_scr_caption", p.Caption);
  }
  if (p.ScreenMode == 0 || p.ScreenMode == 3) {
    p.OutputWidth = main->ReadInteger(u"opt_scr_width", 640);
    p.OutputHeight = main->ReadInteger(u"opt_scr_height", 480);
  }
  return p;
}

} // namespace kel
