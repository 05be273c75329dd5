/*
 * Decodes GIF data into one A8R8G8B8 bitmap. For a looping animation, while animation is switched
 * on, it makes a horizontal strip of screen-sized cells instead, plus a tiles tag of frame delays.
 * ReadGif reads the rest of the stream into memory, and Decode walks it with TCursor; running past
 * the end throws TGifDecline. DecodeImage expands each frame's LZW data through that frame's
 * palette. Decode then fills the transparent pixels of each cell from an earlier cell, as the
 * previous frame's disposal says. A failure before the first complete frame declines and restores
 * the stream position.
 */
#include "image/gif_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "image/sys_bitmap_store.h"

namespace kel {

namespace {

std::atomic<bool> gAnimation{true};

class TGifDecline {};

// A cursor over the file's bytes; running off the end throws TGifDecline.
class TCursor {
public:
  explicit TCursor(const std::vector<uint8_t> &data) : fData(data) {}
  bool AtEnd() const { return fPos >= fData.size(); }
  uint8_t Byte() {
    if (fPos >= fData.size()) throw TGifDecline();
    return fData[fPos++];
  }
  uint16_t Word() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  const uint8_t *Take(size_t n) {
    // Written as n > size - pos so a huge n cannot overflow a sum. fPos never exceeds the size, so
    // the subtraction cannot wrap.
    if (n > fData.size() - fPos) throw TGifDecline();
    const uint8_t *p = fData.data() + fPos;
    fPos += n;
    return p;
  }
  void SkipSubBlocks() {
    // Sub-blocks are length-prefixed, and a zero length ends the chain.
    for (uint8_t n = Byte(); n != 0; n = Byte()) Take(n);
  }

private:
  const std::vector<uint8_t> &fData;
  size_t fPos = 0;
};

using TPalette = std::array<uint32_t, 256>;

void ReadPalette(TCursor &in, int sizeBits, TPalette &palette) {
  palette.fill(0);
  // The field holds a power-of-two exponent minus one: 7 gives 256 entries, 0 gives 2. Entries
  // past count stay 0.
  const int count = 1 << (sizeBits + 1);
  for (int i = 0; i < count; ++i) {
    const uint8_t *rgb = in.Take(3);
    palette[static_cast<size_t>(i)] = ColorRGBA(rgb[0], rgb[1], rgb[2], 255);
  }
}

struct TFrame {
  TRect Rect;              // on the screen, clipped to it (the strip) or the frame's own
  uint8_t Control[4] = {}; // graphic-control bytes: flags, delay lo, delay hi, transparent
  // 50 ms when there is no control block or its delay is zero.
  int32_t DelayMs = 50;
  std::unique_ptr<TDirectBitmap> Bitmap; // Rect's size; nullptr for an empty frame
};

// Streams LZW codes out of the image sub-blocks and writes the pixels that fall inside
// `clip` (frame coordinates) through the palette. Pixels it never reaches stay 0; a code
// outside the table ends the frame. Throws TGifDecline when the file ends inside the data.
void DecodeImage(TCursor &in, int32_t width, int32_t height, bool interlaced, const TPalette &palette,
                 const TRect &clip, TDirectBitmap *target) {
  // A minimum code size of 1 to 11 keeps the first codes inside the 4096-entry table and the code
  // width at 12 bits or fewer.
  const int minCode = in.Byte();
  if (minCode < 1 || minCode > 11) throw TGifDecline();
  const int clear = 1 << minCode, eoi = clear + 1;
  // Thread-local, so decodes on different threads keep separate tables. The stack has one slot
  // more than the table for the extra byte a code equal to next pushes.
  static thread_local uint16_t prefix[4096];
  static thread_local uint8_t suffix[4096];
  static thread_local uint8_t stack[4097];
  int codeSize = minCode + 1, next = clear + 2, prev = -1;
  uint8_t first = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  uint8_t blockLeft = 0;
  bool dataEnded = false;
  const int64_t total = int64_t{width} * height;
  int64_t produced = 0;
  // Row order: plain, or four interlace passes.
  int32_t row = 0, x = 0, pass = 0;
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  auto emit = [&](uint8_t index) {
    // Pixels past width * height are dropped, so an overlong stream cannot write beyond the frame.
    if (produced >= total) return;
    // Only pixels inside clip are written, shifted to the bitmap's origin; with a null target they
    // are only counted.
    if (row < height && x >= clip.Left && x < clip.Right && row >= clip.Top && row < clip.Bottom && target) {
      uint32_t c = palette[index];
      std::memcpy(target->RowAddress(x - clip.Left, row - clip.Top), &c, 4);
    }
    ++produced;
    if (++x == width) {
      x = 0;
      if (!interlaced) {
        ++row;
      } else {
        // Passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2. Height 5 gives rows 0, 4, 2, 1,
        // 3.
        row += kStep[pass];
        while (row >= height && pass < 3) row = kStart[++pass];
      }
    }
  };
  auto readCode = [&]() -> int {
    // Codes are packed least-significant bit first across sub-block boundaries. A zero-length
    // block ends the data, and every later call returns -1.
    while (bitCount < codeSize) {
      if (blockLeft == 0) {
        if (dataEnded) return -1;
        blockLeft = in.Byte();
        if (blockLeft == 0) {
          dataEnded = true;
          return -1;
        }
      }
      bits |= uint32_t{in.Byte()} << bitCount;
      bitCount += 8;
      --blockLeft;
    }
    int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;
    return code;
  };
  while (produced < total) {
    const int code = readCode();
    if (code < 0 || code == eoi) break;
    // Clear resets the width and the table; prev = -1 makes the next code a literal.
    if (code == clear) {
      codeSize = minCode + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      if (code >= clear) break; // a damaged stream: no string to start from
      first = static_cast<uint8_t>(code);
      emit(first);
      prev = code;
      continue;
    }
    // code == next is the one code not yet in the table (the KwKwK case): prev's string plus its
    // own first byte.
    if (code > next || (code == next && next >= 4096)) break; // not a code of the table
    int cur = code, depth = 0;
    if (code == next) {
      stack[depth++] = first;
      cur = prev;
    }
    // The chain is walked from the last byte to the first, so the bytes are pushed and then popped
    // to emit them in order.
    while (cur >= clear) {
      stack[depth++] = suffix[cur];
      cur = prefix[cur];
    }
    first = static_cast<uint8_t>(cur);
    stack[depth++] = first;
    while (depth > 0) emit(stack[--depth]);
    // The new entry is prev's string plus this string's first byte. At 4096 entries the table
    // stops growing and codes stay 12 bits.
    if (next < 4096) {
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = first;
      ++next;
      // With minCode 8, codes start at 9 bits and grow to 10 when next reaches 512.
      if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    prev = code;
  }
  // Skip what is left of the image data.
  if (!dataEnded) {
    in.Take(blockLeft);
    in.SkipSubBlocks();
  }
}

TGifPicture Decode(const std::vector<uint8_t> &data) {
  TCursor in(data);
  const uint8_t *sig = in.Take(6);
  if (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)
    KEL_FAIL("Unknown/Unsupported GIF image type");
  const int32_t screenW = in.Word(), screenH = in.Word();
  const uint8_t screenFlags = in.Byte(), background = in.Byte();
  in.Byte(); // aspect
  TPalette global{};
  if (screenFlags & 0x80) ReadPalette(in, screenFlags & 7, global);

  bool looping = false;
  int32_t loopCount = 0;
  bool haveControl = false;
  uint8_t control[4] = {};
  std::vector<TFrame> frames;
  // Read once, so every frame of one decode sees the same setting.
  const bool animation = GifAnimation();

  for (;;) {
    uint8_t kind;
    try {
      kind = in.Byte();
    } catch (const TGifDecline &) {
      // An end of data before any frame fails the file; after complete frames, those frames are
      // kept.
      if (frames.empty()) throw;
      break; // a missing trailer after complete frames
    }
    if (kind == ';') break;
    if (kind == '!') {
      const uint8_t label = in.Byte();
      if (label == 0xF9) {
        const uint8_t n = in.Byte();
        // The first four data bytes are copied; a shorter block leaves the rest zero.
        const uint8_t *p = in.Take(n);
        std::memset(control, 0, 4);
        std::memcpy(control, p, std::min<size_t>(n, 4));
        haveControl = true;
        in.SkipSubBlocks();
      } else if (label == 0xFF) {
        const uint8_t n = in.Byte();
        const uint8_t *id = in.Take(n);
        if (n == 11 && std::memcmp(id, "NETSCAPE2.0", 11) == 0) {
          looping = true;
          for (uint8_t len = in.Byte(); len != 0; len = in.Byte()) {
            const uint8_t *sub = in.Take(len);
            if (len >= 3 && sub[0] == 1) {
              loopCount = sub[1] | (sub[2] << 8);
              // 65535 is stored as 0, the same value as an absent count.
              if (loopCount == 65535) loopCount = 0;
            }
          }
        } else {
          in.SkipSubBlocks();
        }
      } else {
        in.SkipSubBlocks(); // plain text, comment, unknown
      }
      continue;
    }
    if (kind != ',') {
      if (frames.empty()) throw TGifDecline();
      break; // stray bytes after the frames
    }
    // Image descriptor.
    TFrame frame;
    const int32_t left = in.Word(), top = in.Word(), width = in.Word(), height = in.Word();
    const uint8_t flags = in.Byte();
    // Each frame starts from the global palette; a local table replaces it whole, since
    // ReadPalette clears it first.
    TPalette palette = global;
    if (flags & 0x80) ReadPalette(in, flags & 7, palette);
    int transparent = -1;
    if (haveControl) {
      std::memcpy(frame.Control, control, 4);
      // Bit 0 of the control flags enables the transparent index. Without a control block, a
      // non-zero background index becomes transparent instead.
      if (control[0] & 1) transparent = control[3];
    } else if (background != 0) {
      transparent = background;
    }
    // Clears only the alpha byte of that entry.
    if (transparent >= 0) palette[static_cast<size_t>(transparent)] &= 0x00FFFFFFu;
    const int delay = control[1] | (control[2] << 8);
    // The delay is in hundredths of a second: 7 gives 70 ms.
    frame.DelayMs = haveControl && delay != 0 ? delay * 10 : 50;
    // A control block applies only to the next image.
    haveControl = false;
    std::memset(control, 0, 4);

    const bool strip = looping && animation;
    // A strip cell shows the frame clipped to the screen; a lone frame keeps its own size.
    TRect clip{0, 0, width, height};
    if (strip) {
      // Example: left -10, width 30 on a screen 16 wide gives onScreen 0..16 and clip 10..26 in
      // frame coordinates.
      TRect onScreen{std::max(left, 0), std::max(top, 0), std::min(left + width, screenW),
                     std::min(top + height, screenH)};
      frame.Rect = onScreen;
      clip = {onScreen.Left - left, onScreen.Top - top, onScreen.Right - left, onScreen.Bottom - top};
      const int64_t cells = static_cast<int64_t>(frames.size()) + 1;
      // The strip gains a cell per frame. When it would pass the allowed size, the frames decoded
      // so far are kept.
      if (!PictureSizeAllowed(cells * screenW, screenH, 4)) {
        if (frames.empty()) throw TGifDecline();
        KelLog("GIF strip capped at frames: ", frames.size());
        break;
      }
    } else {
      frame.Rect = {0, 0, width, height};
    }
    // An empty clip gets no bitmap, but its data is still decoded to move the cursor past it.
    if (!clip.Empty()) {
      if (!PictureSizeAllowed(clip.Width(), clip.Height(), 4)) throw TGifDecline();
      frame.Bitmap = std::make_unique<TDirectBitmap>(clip.Width(), clip.Height(), pf::A8R8G8B8());
    }
    try {
      DecodeImage(in, width, height, (flags & 0x40) != 0, palette, clip, frame.Bitmap.get());
    } catch (const TGifDecline &) {
      if (frames.empty()) throw;
      break; // a cut-off frame after complete ones: keep those
    }
    frames.push_back(std::move(frame));
    // Without a strip, decoding stops after the first frame.
    if (!(looping && animation)) break; // only the first frame is shown
  }
  if (frames.empty()) throw TGifDecline();

  TGifPicture result;
  // A still picture, or a strip whose screen has no size, uses the first frame alone.
  if (!(looping && animation) || screenW <= 0 || screenH <= 0) {
    if (!frames.front().Bitmap) throw TGifDecline();
    result.Bitmap = std::move(frames.front().Bitmap);
    return result;
  }

  // The strip: frame i in cell i, gaps filled from the cell its predecessor's disposal names.
  const int32_t count = static_cast<int32_t>(frames.size());
  auto strip = std::make_unique<TDirectBitmap>(count * screenW, screenH, pf::A8R8G8B8());
  int lastKept = -1; // the last frame with disposal 1
  auto tiles = std::make_unique<TTilesTag>();
  for (int32_t i = 0; i < count; ++i) {
    const TFrame &f = frames[static_cast<size_t>(i)];
    const int32_t cx = i * screenW;
    if (f.Bitmap)
      strip->Draw({cx + f.Rect.Left, f.Rect.Top, cx + f.Rect.Right, f.Rect.Bottom}, *f.Bitmap, {0, 0});
    if (i > 0) {
      const TFrame &prev = frames[static_cast<size_t>(i - 1)];
      // The previous frame's disposal picks the fill. With 3, the fill comes from the last cell
      // with disposal 1, or there is none if no cell had it. With 2, the previous frame's area
      // stays transparent. Any other value copies from the previous cell.
      const int disposal = (prev.Control[0] >> 2) & 7;
      int reference = i - 1;
      if (disposal == 3) reference = lastKept;
      if (reference >= 0) {
        const int32_t rx = reference * screenW;
        for (int32_t y = 0; y < screenH; ++y) {
          uint8_t *cell = strip->RowAddress(cx, y);
          const uint8_t *ref = strip->RowAddress(rx, y);
          for (int32_t x = 0; x < screenW; ++x) {
            // Only fully transparent pixels of this cell are filled.
            if (cell[x * 4 + 3] != 0) continue;
            if (disposal == 2 && x >= prev.Rect.Left && x < prev.Rect.Right && y >= prev.Rect.Top &&
                y < prev.Rect.Bottom)
              continue;
            std::memcpy(cell + x * 4, ref + x * 4, 4);
          }
        }
      }
    }
    if (((f.Control[0] >> 2) & 7) == 1) lastKept = i;
    tiles->TotalDuration += f.DelayMs;
    if (i) tiles->Delays += ",";
    tiles->Delays += std::to_string(f.DelayMs);
  }
  tiles->FrameWidth = screenW;
  tiles->FrameHeight = screenH;
  tiles->FrameCount = count;
  tiles->FramesPerRow = 1;
  // Integer average: delays 70 and 50 give 60.
  tiles->AverageDelay = tiles->TotalDuration / count;
  tiles->LoopCount = loopCount;
  result.Bitmap = std::move(strip);
  result.Tiles = std::move(tiles);
  return result;
}

} // namespace

void SetGifAnimation(bool on) { gAnimation = on; }
bool GifAnimation() { return gAnimation; }

TGifPicture ReadGif(TStream &stream) {
  const int64_t start = stream.Position();
  const int64_t left = stream.Size() - start;
  TGifPicture result;
  // The whole rest of the stream is read at once; anything empty or above kMaxPictureBytes is
  // declined before reading.
  if (left <= 0 || left > kMaxPictureBytes) return result;
  std::vector<uint8_t> data(static_cast<size_t>(left));
  if (stream.Read(data.data(), left) != left) {
    stream.SetPosition(start);
    return result;
  }
  try {
    result = Decode(data);
  } catch (const TGifDecline &) {
    result = {};
  }
  // Only a failed decode rewinds; a success leaves the stream at its end.
  if (!result.Bitmap) stream.SetPosition(start);
  return result;
}

TRef<TBitmapStore> LoadGifStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook, int, int) {
  const int64_t start = stream.Position();
  uint8_t sig[6];
  const int64_t got = stream.Read(sig, 6);
  stream.SetPosition(start);
  // The signature is only peeked at: the stream is rewound before ReadGif, and a non-GIF stream is
  // left where it was.
  if (got != 6 || (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)) return nullptr;
  TGifPicture picture = ReadGif(stream);
  if (!picture.Bitmap) return nullptr;
  auto store = MakeRef<TWrapperBitmapStore>(fileName, getHook, std::make_unique<TSysDirectWrapper>(std::move(picture.Bitmap)));
  // Only strips carry a tiles tag.
  if (picture.Tiles) store->Attached().Add(std::move(picture.Tiles));
  return store;
}

} // namespace kel
