/*
 * Builds mask pictures from names. A "PresetedMask:" name is parsed into a TPresetedMask and drawn
 * row by row into a grey R8G8B8 bitmap, with every edge graded by MaskGrey, then wrapped under the
 * name PresetedMaskName gives the parsed fields, so names that parse alike share one picture name.
 * A "Mask: " name has its source fetched through the caller's lookup; the full-size level is
 * converted by MaskBitmapOf into A8R8G8B8 coverage, and the result is wrapped under the requested
 * name.
 */
#include "model/mask_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "image/pixel_format.h"
#include "text/ini_file.h"
#include "vector/raster_helper.h"

namespace kel {

namespace {

UStringView SkipBlanks(UStringView s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  return s.substr(i);
}

// 16 decimals, then trailing zeros and a bare point removed.
std::string FixedText(float v) {
  // Example: 0.25f prints "0.2500000000000000" and is trimmed to "0.25"; 3.0f becomes "3".
  // Trimming stops at the point, so zeros before it are kept.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.16f", static_cast<double>(v));
  std::string s = buffer;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// S(u): a smooth step from 0 to 1 over 0 … 1.
float SmoothStep(float u) { return u < 0.5f ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u); }

} // namespace

bool ParsePresetedMask(UStringView name, TPresetedMask &out) {
  if (!name.starts_with(kPresetedMaskPrefix)) return false;
  UStringView rest = name.substr(std::char_traits<char16_t>::length(kPresetedMaskPrefix));
  std::vector<UStringView> fields;
  // Splits at every colon, so "PresetedMask:100:200" gives the fields "100" and "200"; fields past
  // the end read as "0" through the lambda below.
  while (true) {
    const size_t colon = rest.find(u':');
    fields.push_back(SkipBlanks(rest.substr(0, colon)));
    if (colon == UStringView::npos) break;
    rest = rest.substr(colon + 1);
  }
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : UStringView(u"0"); };
  auto side = [&](size_t i) {
    int32_t v = 0;
    // A width of "0", "-5" or text becomes 512, and "9000" becomes 4096.
    if (!iniparse::ParseInteger(field(i), v) || v <= 0) return kDefaultPresetedMaskSide;
    return std::min(v, kMaxPresetedMaskSide);
  };
  auto number = [&](size_t i) {
    double v = 0;
    if (!iniparse::ParseFloat(field(i), v) || !std::isfinite(v)) return 0.0f;
    // The clamp keeps the narrowing to float finite.
    return static_cast<float>(std::clamp(v, -1e6, 1e6));
  };
  out = {};
  out.Width = side(0);
  out.Height = side(1);
  int32_t kind = 0;
  // Any kind other than 0 or 1, "2" for example, is read as 0, the rounded rectangle.
  out.Kind = iniparse::ParseInteger(field(2), kind) && (kind == 0 || kind == 1) ? kind : 0;
  out.Softness = number(3);
  out.Size = number(4);
  return true;
}

UString PresetedMaskName(const TPresetedMask &m) {
  const std::string s = std::to_string(m.Width) + ":" + std::to_string(m.Height) + ":" + std::to_string(m.Kind) + ":" +
                        FixedText(m.Softness) + ":" + FixedText(m.Size);
  return UString(kPresetedMaskPrefix) + FromUtf8(s);
}

// Worked example: r = 100, φ = 20. d = 80 gives u = 0 and 255, d = 90 gives u = 0.5, S = 0.5,
// lrint(127.5) = 128, so 127, and d = 100 gives u = 1 and 0.
uint8_t MaskGrey(float d, float r, float phi) {
  if (!(phi > 0)) return d <= r ? 255 : 0; // no band: a hard edge, nothing divided by 0
  if (d < r - phi) return 255;
  if (d > r) return 0;
  const float u = (phi + d - r) / phi;
  return static_cast<uint8_t>(255 - std::clamp(std::lrint(255 * SmoothStep(u)), 0L, 255L));
}

std::unique_ptr<TBitmap> MakePresetedMaskBitmap(const TPresetedMask &m, const std::function<bool()> &aborted) {
  // The clamp is repeated because a TPresetedMask can be filled without ParsePresetedMask.
  const int32_t w = std::clamp(m.Width, 1, kMaxPresetedMaskSide), h = std::clamp(m.Height, 1, kMaxPresetedMaskSide);
  auto bitmap = std::make_unique<TDirectBitmap>(w, h, pf::R8G8B8());
  // The centre lies between pixel centres: w = 5 gives cx = 2, and w = 4 gives 1.5.
  const float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f, mside = static_cast<float>(std::min(w, h));
  // A radius and softness beyond the picture mean the whole picture.
  const float softness = std::clamp(m.Softness, 0.0f, 1000.0f), size = std::clamp(m.Size, 0.0f, 100.0f);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    const float fy = static_cast<float>(y);
    if (m.Kind == 1) {
      // Ellipse: dy is stretched by w/h so the ellipse becomes a circle of radius cx. On 200 × 100
      // the top row's middle pixel gets d = 49.5 · 2 = 99, which is inside 99.5.
      const float phi = mside * softness / 100;
      for (int32_t x = 0; x < w; ++x) {
        const float dx = x - cx, dy = (fy - cy) * w / h;
        row[x] = MaskGrey(std::sqrt(dx * dx + dy * dy), cx, phi);
      }
    } else {
      // Corner radius in whole pixels: on 200 × 100 with size 20, rho = 20. The +1 gives the band
      // at least one pixel even at softness 0. With rho = 0 no pixel is in a corner band, so the
      // mask is all 255.
      const int32_t rho = static_cast<int32_t>(mside * size / 100);
      const float phi = rho * softness / 100 + 1;
      const float r = static_cast<float>(rho);
      for (int32_t x = 0; x < w; ++x) {
        // A pixel in both corner bands is graded against the corner circle centred rho pixels in
        // from both edges; one in only one band is graded by its distance from the centre line
        // against the half side.
        const bool cornerX = x < rho || x > w - rho - 1, cornerY = y < rho || y > h - rho - 1;
        const float fx = static_cast<float>(x);
        if (cornerX && cornerY) {
          const float ccx = x < rho ? r : static_cast<float>(w - rho - 1);
          const float ccy = y < rho ? r : static_cast<float>(h - rho - 1);
          row[x] = MaskGrey(std::sqrt((fx - ccx) * (fx - ccx) + (fy - ccy) * (fy - ccy)), r, phi);
        } else if (cornerY) {
          row[x] = MaskGrey(std::fabs(fy - cy), cy, phi);
        } else if (cornerX) {
          row[x] = MaskGrey(std::fabs(fx - cx), cx, phi);
        } else {
          row[x] = 255;
        }
      }
    }
    uint8_t *line = bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = row[x];
    // The test comes after a whole row is written, so an abort never leaves a row half made.
    if (aborted && aborted()) break;
  }
  return bitmap;
}

std::unique_ptr<TBitmap> MaskBitmapOf(const TBitmap &picture) {
  const int32_t w = picture.Width(), h = picture.Height();
  auto out = std::make_unique<TDirectBitmap>(w, h, pf::A8R8G8B8());
  if (w <= 0 || h <= 0) return out;
  // Taken before the Draw below, since after it every pixel is in A8R8G8B8.
  const bool rgb24 = picture.PixelFormat() == pf::R8G8B8();
  // Everything else comes as "A8R8G8B8" first (an opaque format becomes all 255 alpha).
  out->Draw({0, 0, w, h}, picture, {0, 0});
  const size_t n = static_cast<size_t>(w) * h;
  auto pixel = [&](size_t i) -> uint8_t * {
    return out->ScanLine(static_cast<int32_t>(i / w)) + (i % w) * 4; // B, G, R, A
  };
  // One pass sets every flag over all pixels. oneColour compares only opaque pixels, so with none
  // it stays true.
  bool allZero = true, allOpaque = true, twoLevel = true, grey = true, oneColour = true;
  uint32_t colour = 0;
  bool haveColour = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = pixel(i);
    allZero = allZero && p[3] == 0;
    allOpaque = allOpaque && p[3] == 255;
    twoLevel = twoLevel && (p[3] == 0 || p[3] == 255);
    grey = grey && p[0] == p[1] && p[1] == p[2];
    if (p[3] == 255) {
      // Only B, G and R take part, so opaque pixels count as one colour whatever their alpha.
      const uint32_t c = p[0] | (p[1] << 8) | (p[2] << 16);
      if (haveColour && c != colour) oneColour = false;
      colour = c;
      haveColour = true;
    }
  }
  // Example: B, G, R = 40, 80, 200 gives a = 200 and colours 51, 102, 255. The floor of 1 keeps
  // the division defined for black. When every pixel is grey, the colour becomes white instead.
  if (rgb24 || allZero || allOpaque) {
    // The colour's brightness is the coverage.
    for (size_t i = 0; i < n; ++i) {
      uint8_t *p = pixel(i);
      const uint8_t a = std::max<uint8_t>({p[0], p[1], p[2], 1});
      for (int c = 0; c < 3; ++c) p[c] = grey ? 255 : static_cast<uint8_t>(p[c] * 255 / a);
      p[3] = a;
    }
  } else if (twoLevel && oneColour) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t *p = pixel(i);
      p[0] = p[1] = p[2] = 255;
    }
  }
  return out;
}

TRef<TImage> MakeMaskPicture(UStringView name, const TMaskPictureLookup &lookup) {
  if (!name.starts_with(kMaskPrefix) || !lookup) return nullptr;
  const UStringView source = name.substr(std::char_traits<char16_t>::length(kMaskPrefix));
  // A mask of a mask is not a picture anyone made.
  if (source.empty() || source.starts_with(kMaskPrefix)) return nullptr;
  TRef<TImage> picture = lookup(source);
  if (!picture) return nullptr;
  // Level 0 is the full-size picture.
  const TBitmap *full = picture->GetMipLevel(0);
  if (!full) return nullptr;
  return WrapBitmapAsImage(MaskBitmapOf(*full), name);
}

TRef<TImage> MakePresetedMaskPicture(UStringView name, const std::function<bool()> &aborted) {
  TPresetedMask mask;
  if (!ParsePresetedMask(name, mask)) return nullptr;
  return WrapBitmapAsImage(MakePresetedMaskBitmap(mask, aborted), PresetedMaskName(mask));
}

} // namespace kel
