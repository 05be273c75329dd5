// kelshow decode: decodes a picture the way the player does and writes one mip level
// as an RGBA PNG.
#include <cstdio>
#include <iostream>

#include "core/text_fields.h"
#include "image/bitmap_store.h"
#include "image/png_writer.h"
#include "subcommand.h"

namespace {

// Declared ahead because the KEL_SUBCOMMAND registration below names RunDecode before its body
// appears.
int RunDecode(const std::vector<std::string> &args);

KEL_SUBCOMMAND("decode", "decode a picture to PNG as the player sees it",
               "usage: kelshow decode PICTURE -o OUT.png [--level K]\n"
               "       kelshow decode PICTURE --pixel X,Y [--level K]\n"
               "\n"
               "Decodes PICTURE with the player's picture loaders (chosen by extension and\n"
               "content), takes mip level K (default 0) in A8R8G8B8 and writes it as an RGBA\n"
               "PNG with straight alpha. An animated GIF gives its whole strip of frames.\n"
               "With --pixel it prints that pixel instead: \"X,Y: R G B A\" in decimal.\n"
               "Exit status: 0 done, 1 the picture cannot be decoded or written, 2 bad usage.\n",
               RunDecode);

// Parses the arguments, loads the picture with the player's loaders, takes mip level `level` as
// A8R8G8B8, and then either prints one pixel or writes a PNG. Returns 0 on success, 1 when
// decoding, lookup or writing fails, and UsageError's status for bad arguments.
int RunDecode(const std::vector<std::string> &args) {
  // Finds this command's own registry entry once, on the first call, so that WantsHelp can answer
  // with the registered help text. If no entry named "decode" is found, the help check is skipped.
  static const kel::tool::TSubcommand *self = [] {
    for (const auto &c : kel::tool::Subcommands())
      if (std::string(c.name) == "decode") return &c;
    return static_cast<const kel::tool::TSubcommand *>(nullptr);
  }();
  if (self && kel::tool::WantsHelp(*self, args)) return 0;
  std::string input, output;
  int level = 0;
  int px = -1, py = -1;
  // An option that takes a value consumes the next argument by advancing i. The value is missing
  // when that step runs past the end.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "-o" || a == "--output") {
      if (++i >= args.size()) return kel::tool::UsageError("decode", "-o needs a file name");
      output = args[i];
    } else if (a == "--level") {
      if (++i >= args.size()) return kel::tool::UsageError("decode", "--level needs a number");
      const std::string &v = args[i];
      // The level must be a whole decimal from 0 to kMaxMipLevel, so "1.5" or "-1" is a usage
      // error.
      if (!kel::ReadDecimal(v, level, kel::TNumberMatch::Whole) || level < 0 || level > kel::kMaxMipLevel)
        return kel::tool::UsageError("decode", "--level must be a whole number from 0 to " +
                                                   std::to_string(kel::kMaxMipLevel));
    } else if (a == "--pixel") {
      // sscanf must fill both numbers from "X,Y", for example "10,4". Negative coordinates are
      // refused, which also keeps -1 free as the "no --pixel" marker.
      if (++i >= args.size() || std::sscanf(args[i].c_str(), "%d,%d", &px, &py) != 2 || px < 0 || py < 0)
        return kel::tool::UsageError("decode", "--pixel needs X,Y (whole numbers from 0)");
    } else if (!a.empty() && a[0] == '-') {
      return kel::tool::UsageError("decode", "unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return kel::tool::UsageError("decode", "only one picture at a time");
    }
  }
  if (input.empty()) return kel::tool::UsageError("decode", "no picture given");
  // Either -o or --pixel must be present. When both are given, the pixel is printed and no file is
  // written, because the pixel branch returns first.
  if (output.empty() && px < 0) return kel::tool::UsageError("decode", "no output given (-o OUT.png)");

  // An empty reference means no loader recognised the file by extension or content.
  kel::TRef<kel::TImage> image = kel::LoadImageFile(input);
  if (!image) {
    std::cerr << "kelshow decode: " << input << ": no picture loader accepts this file\n";
    return 1;
  }
  // Decoding and writing may throw; any std::exception becomes a message and exit status 1.
  try {
    kel::TBitmap *bitmap = image->GetMipLevel(level, kel::pf::A8R8G8B8());
    if (px >= 0) {
      // Bounds are checked against the chosen mip level, which can be smaller than the full
      // picture.
      if (px >= bitmap->Width() || py >= bitmap->Height()) {
        std::cerr << "kelshow decode: " << px << "," << py << " lies outside the " << bitmap->Width() << " x "
                  << bitmap->Height() << " picture\n";
        return 1;
      }
      const uint8_t *p = bitmap->ScanLine(py) + static_cast<size_t>(px) * 4; // blue, green, red, alpha
      std::cout << px << "," << py << ": " << int{p[2]} << " " << int{p[1]} << " " << int{p[0]} << " " << int{p[3]}
                << "\n";
      return 0;
    }
    if (!kel::WritePngFile(*bitmap, output)) {
      std::cerr << "kelshow decode: cannot write " << output << "\n";
      return 1;
    }
    // The summary prints both the full picture size and the size of the level that was written.
    std::cout << input << ": " << image->Width() << " x " << image->Height() << ", level " << level << ": "
              << bitmap->Width() << " x " << bitmap->Height() << "\n";
  } catch (const std::exception &e) {
    std::cerr << "kelshow decode: " << input << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

} // namespace
