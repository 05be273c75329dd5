// Writes the seed corpora of the picture fuzz targets from the test fixtures:
//   write_fuzz_seeds <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/stream.h"
#include "image_fixtures.h"

using namespace kel::test;

namespace {

// Creates the folder and any parents first, so each target's subfolder appears on its first seed.
void Write(const std::filesystem::path &dir, const std::string &name, const TBytes &bytes) {
  std::filesystem::create_directories(dir);
  kel::WriteFileBytes((dir / name).string(), bytes.data(), bytes.size());
}

// Builds w×h pixels of three bytes each, from the pixel index times 37, 11 and 1. The uint8_t cast
// wraps these modulo 256, so neighbouring pixels differ in every byte.
TBytes Rgb(int w, int h) {
  TBytes p;
  for (int i = 0; i < w * h; ++i) p.insert(p.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i)});
  return p;
}

// Prepends one byte to the payload. The registry target reads that byte to choose the file
// extension.
TBytes WithExt(uint8_t ext, const TBytes &b) {
  TBytes out{ext};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

} // namespace

int main(int argc, char **argv) {
  // Any argument count other than exactly one folder prints the usage and exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // BMP: each depth and run-length kind, small.
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // 9 is one row's payload: three pixels of three bytes each.
  const TBytes bmp24 = MakeBmp({3, 2, 24, 0, 40, {}, 0, {}, PadRows(Rgb(3, 2), 9, 2)});
  const TBytes bmp8 = MakeBmp({3, -2, 8, 0, 40, palette, 4, {}, PadRows({0, 1, 2, 3, 2, 1}, 3, 2)});
  // Three 4-bit pixels need two bytes a row, so each row here carries two bytes.
  const TBytes bmp4 = MakeBmp({3, 2, 4, 0, 40, palette, 4, {}, PadRows({0x12, 0x30, 0x21, 0x00}, 2, 2)});
  // Nine 1-bit pixels also spill into a second byte, so the one row is two bytes long.
  const TBytes bmp1 = MakeBmp({9, 1, 1, 0, 40, {0, 0xFFFFFF}, 0, {}, PadRows({0xA5, 0x80}, 2, 1)});
  const TBytes bmp16 = MakeBmp({2, 1, 16, 3, 124, {}, 0, {0xF800, 0x07E0, 0x1F}, {0x00, 0xF8, 0xE0, 0x07}});
  const TBytes rle8 = MakeBmp({4, 2, 8, 1, 40, palette, 4, {}, {4, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}});
  const TBytes rle4 = MakeBmp({4, 2, 4, 2, 40, palette, 4, {}, {4, 0x12, 0, 0, 0, 2, 2, 0x33, 0, 1}});
  int n = 0;
  // The files are named seed0.bmp to seed6.bmp, in the order of this list.
  for (const TBytes &b : {bmp24, bmp8, bmp4, bmp1, bmp16, rle8, rle4}) Write(root / "image_bmp", "seed" + std::to_string(n++) + ".bmp", b);
  // Packed pictures: good and truncated payloads.
  const TBytes gfx = MakeGfx({{"File", "a.jpg"}, {"Width", "3"}, {"Height", "2"}, {"OriginalSize", "10"}}, RawDeflate(bmp24));
  TBytes gfxCut = gfx;
  // Dropping the last ten bytes makes the deflated payload end early while the header stays whole.
  gfxCut.resize(gfx.size() - 10);
  Write(root / "image_gfx", "good.brgfx", gfx);
  Write(root / "image_gfx", "truncated.brgfx", gfxCut);
  // JPEG: colour and grey.
  const TBytes jpeg = EncodeJpeg(16, 8, Rgb(16, 8), false, 80);
  const TBytes grey = EncodeJpeg(8, 8, TBytes(64, 99), true, 80);
  Write(root / "image_jpeg", "colour.jpg", jpeg);
  Write(root / "image_jpeg", "grey.jpg", grey);
  // GIF: still, interlaced, animated with transparency and disposal.
  TGifFrame still{0, 0, 3, 2, {0, 1, 2, 3, 2, 1}, false, false, 0, 0, -1, {}};
  // Identical to `still` except for the interlace flag, so the two seeds differ in one respect
  // only.
  TGifFrame inter = still;
  inter.Interlaced = true;
  TGifFrame f1{1, 0, 2, 2, {0, 3, 3, 0}, false, true, 2, 5, 0, {}};
  TGifFrame f2{0, 1, 3, 1, {1, 1, 1}, false, true, 3, 0, -1, {0x112233, 0x445566}};
  const TBytes gifStill = MakeGif({3, 2, palette, 0, false, 0, {still}, true});
  const TBytes gifInter = MakeGif({3, 2, palette, 0, false, 0, {inter}, true});
  const TBytes gifAnim = MakeGif({3, 2, palette, 1, true, 2, {still, f1, f2}, true});
  Write(root / "image_gif", "still.gif", gifStill);
  Write(root / "image_gif", "interlaced.gif", gifInter);
  Write(root / "image_gif", "animated.gif", gifAnim);
  // PNG: RGB and RGBA.
  TBytes rgba;
  // Twelve pixels fill the 4×3 picture. Alpha rises by 21 per pixel, from 0 to 231, so the alpha
  // channel really varies.
  for (int i = 0; i < 12; ++i) rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 20), 50, 200, static_cast<uint8_t>(i * 21)});
  const TBytes png = EncodePngRGBA(4, 3, rgba, true);
  const TBytes pngRgb = EncodePngRGBA(4, 3, rgba, false);
  Write(root / "image_png", "rgba.png", png);
  Write(root / "image_png", "rgb.png", pngRgb);
  // The registry: the first byte picks the extension (see the target).
  Write(root / "image_registry", "gfx", WithExt(0, gfx));
  Write(root / "image_registry", "bmp", WithExt(1, bmp8));
  // PNG bytes under the same first byte as the BMP seed, so the content and the chosen extension
  // disagree.
  Write(root / "image_registry", "png-as-bmp", WithExt(1, png));
  Write(root / "image_registry", "jpeg", WithExt(3, jpeg));
  Write(root / "image_registry", "gif", WithExt(5, gifAnim));
  Write(root / "image_registry", "png", WithExt(6, pngRgb));
  // 9 is a first byte that no other seed uses.
  Write(root / "image_registry", "no-name", WithExt(9, grey));
  return 0;
}
