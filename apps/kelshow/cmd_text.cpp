// kelshow text: a text rendered as the player renders slide texts, written as a PNG.
#include <iostream>

#include "image/png_writer.h"
#include "show_input.h"
#include "subcommand.h"
#include "vector/glyph_cache.h"
#include "vector/text_producer.h"

namespace kel::tool {
namespace {

// Accepts "R,G,B" or "R,G,B,A", each 0..255; alpha defaults to 255, so "255,0,0" is opaque red.
// Fewer than three numbers fails.
bool ParseColor(const std::string &s, uint32_t &color) {
  unsigned r, g, b, a = 255;
  int n = std::sscanf(s.c_str(), "%u,%u,%u,%u", &r, &g, &b, &a);
  if (n < 3 || r > 255 || g > 255 || b > 255 || a > 255) return false;
  color = ColorRGBA(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
  return true;
}

// Every argument that is not one of the listed options, even one starting with '-', becomes a line
// of the text. The options fill in a TTextPictureName, whose Format() names the picture
// MakeTextPicture builds.
int Text(const std::vector<std::string> &args) {
  TTextPictureName name;
  std::string out, show;
  uint32_t background = 0;
  bool haveBackground = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](std::string &v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "-o" || a == "--font" || a == "--style" || a == "--scale" || a == "--color" || a == "--background" ||
        a == "--align" || a == "--spacing" || a == "--show") {
      if (!value(v)) return UsageError("text", a + " needs a value");
      // --align maps "left" to 0 and "right" to 2; anything else gives 1, centred. --scale and
      // --spacing use atof and atoi, so a non-number reads as 0. A scale of 0 is then refused
      // below.
      if (a == "-o") out = v;
      else if (a == "--font") name.FontName = FromUtf8(v);
      else if (a == "--style") name.Style = ParseStyleWords(FromUtf8(v));
      else if (a == "--scale") name.Scale = std::atof(v.c_str());
      else if (a == "--spacing") name.LineSpacing = std::atoi(v.c_str());
      else if (a == "--show") show = v;
      else if (a == "--align") name.Align = v == "left" ? 0 : v == "right" ? 2 : 1;
      else if (a == "--color" && !ParseColor(v, name.Color)) return UsageError("text", "bad colour " + v);
      else if (a == "--background") {
        if (!ParseColor(v, background)) return UsageError("text", "bad colour " + v);
        haveBackground = true;
      }
    } else {
      name.Lines.push_back(FromUtf8(a));
    }
  }
  if (out.empty() || name.Lines.empty()) return UsageError("text", "expected -o OUT.png and at least one LINE");
  // Written as !(Scale > 0) so that a NaN scale is refused too.
  if (!(name.Scale > 0)) return UsageError("text", "the scale must be above 0");
  // Stays empty without --show, so MakeTextPicture gets no entries to open.
  TEntryOpener opener;
  std::unique_ptr<TKelShowLocator> locator;
  if (!show.empty()) {
    std::string error;
    locator = OpenShowLocator(show, error);
    if (!locator) {
      std::cerr << "kelshow text: " << show << ": " << error << "\n";
      return 1;
    }
    // The lambda captures locator by reference; locator lives until Text returns, past the
    // MakeTextPicture call that uses the opener.
    opener = [&](UStringView entry) { return locator->Accessor().Open(entry); };
  }
  TTextProducer producer;
  TRef<TImage> image = MakeTextPicture(name.Format(), opener, producer);
  // Level 0 is taken in 32-bit A8R8G8B8. A missing image or level ends the command with an error.
  TBitmap *bitmap = image ? image->GetMipLevel(0, pf::A8R8G8B8()) : nullptr;
  if (!bitmap) {
    std::cerr << "kelshow text: the text cannot be rendered at that scale\n";
    return 1;
  }
  if (haveBackground) {
    // The picture is the text over transparency; the background goes under it here.
    TDirectBitmap flat(bitmap->Width(), bitmap->Height(), pf::A8R8G8B8());
    // The background is filled first, then each text pixel is blended over it, so transparent
    // parts of the text show the background colour.
    flat.FillRect({0, 0, flat.Width(), flat.Height()}, background);
    for (int32_t y = 0; y < flat.Height(); ++y) {
      auto *d = reinterpret_cast<uint32_t *>(flat.ScanLine(y));
      const auto *s = reinterpret_cast<const uint32_t *>(bitmap->ScanLine(y));
      for (int32_t x = 0; x < flat.Width(); ++x) d[x] = BlendOver(d[x], s[x]);
    }
    // The comma expression prints the message and then returns 1.
    if (!WritePngFile(flat, out)) return std::cerr << "kelshow text: cannot write " << out << "\n", 1;
  } else if (!WritePngFile(*bitmap, out)) {
    std::cerr << "kelshow text: cannot write " << out << "\n";
    return 1;
  }
  // The size reported is the text bitmap's, which the background copy shares.
  std::cout << out << ": " << bitmap->Width() << " x " << bitmap->Height() << "\n";
  return 0;
}

} // namespace

KEL_SUBCOMMAND("text", "render a text to a PNG as slide texts are rendered",
               "usage: kelshow text [options] -o OUT.png LINE...\n\n"
               "Renders the lines in the font and style given, as the player renders a\n"
               "slide text, and writes the picture as a PNG (straight alpha).\n"
               "  --font NAME        font family (default Arial)\n"
               "  --style WORDS      Bold,Italic,Underline,StrikeOut (default none)\n"
               "  --scale S          rendering scale of the 72-point outlines (default 1)\n"
               "  --align A          left, center or right (default center)\n"
               "  --spacing N        extra line spacing in per cent (default 0)\n"
               "  --color R,G,B[,A]  text colour (default white)\n"
               "  --background R,G,B[,A]  a background under the text (default none)\n"
               "  --show SHOW        use the glyph caches stored in the show when it has\n"
               "                     the text; else the system's fonts outline it\n",
               Text);

} // namespace kel::tool
