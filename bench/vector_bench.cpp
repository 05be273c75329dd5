// The rasterizer against FreeType's own grey rasterizer on the same unhinted outlines
// (1 000 glyphs of Liberation Sans at 24, 72 and 200 pixels), text rendering, and the
// shadow blur of a 700 000-pixel canvas.
#include <benchmark/benchmark.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vector/font_outliner.h"
#include "vector/raster_helper.h"
#include "vector/shadow.h"
#include "vector/text_producer.h"

namespace {

// The sample is cycled until 1000 glyphs are taken, so each set repeats its characters; every
// benchmark below reports iterations × kGlyphs as items processed.
constexpr int kGlyphs = 1000;
const char kSample[] = "The quick brown fox jumps over the lazy dog 0123456789 SPHINX OF BLACK QUARTZ, JUDGE MY VOW!";

// One set per pixel size; Outlines[i], Paths[i] and Sizes[i] describe the same glyph, and Sizes
// holds the width and height in pixels both rasterizers are given for it.
struct TGlyphSet {
  FT_Library Library = nullptr;
  std::vector<FT_Outline> Outlines; // FreeType's, shifted into the first quadrant
  std::vector<kel::TPath> Paths;    // ours, the same outlines (y down)
  std::vector<std::pair<int, int>> Sizes;
};

// Fontconfig applies its configuration and default substitutions, then picks its closest match,
// which may be a substitute family; the result is that font's file path, or an empty string when
// there is no match.
std::string LiberationSans() {
  FcInit();
  FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>("Liberation Sans"));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern *m = FcFontMatch(nullptr, p, &r);
  FcChar8 *file = nullptr;
  std::string path;
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char *>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return path;
}

// FreeType hands over 26.6 fixed-point coordinates, so dividing by 64 gives pixels, and y is
// negated to turn "up" into "down": to->y = 640 becomes −10.0. Returning 0 lets
// FT_Outline_Decompose go on.
int MoveTo(const FT_Vector *to, void *u) {
  static_cast<kel::TPath *>(u)->Add(to->x / 64.0f, -to->y / 64.0f, kel::kPathMove);
  return 0;
}
int LineTo(const FT_Vector *to, void *u) {
  static_cast<kel::TPath *>(u)->Add(to->x / 64.0f, -to->y / 64.0f, kel::kPathLine);
  return 0;
}
// A conic arc becomes its control point and end point, both tagged quadratic; CubicTo below
// likewise adds two control points and the end point tagged cubic.
int ConicTo(const FT_Vector *c, const FT_Vector *to, void *u) {
  auto *p = static_cast<kel::TPath *>(u);
  p->Add(c->x / 64.0f, -c->y / 64.0f, kel::kPathQuadratic);
  p->Add(to->x / 64.0f, -to->y / 64.0f, kel::kPathQuadratic);
  return 0;
}
int CubicTo(const FT_Vector *a, const FT_Vector *b, const FT_Vector *to, void *u) {
  auto *p = static_cast<kel::TPath *>(u);
  p->Add(a->x / 64.0f, -a->y / 64.0f, kel::kPathCubic);
  p->Add(b->x / 64.0f, -b->y / 64.0f, kel::kPathCubic);
  p->Add(to->x / 64.0f, -to->y / 64.0f, kel::kPathCubic);
  return 0;
}

// Sets are built on the first request for a size and cached; std::map nodes do not move, so
// returned references stay valid. If the face cannot be opened, the set stays empty and the
// benchmarks loop over no glyphs.
const TGlyphSet &Glyphs(int px) {
  static std::map<int, TGlyphSet> sets;
  auto it = sets.find(px);
  if (it != sets.end()) return it->second;
  TGlyphSet &set = sets[px];
  FT_Init_FreeType(&set.Library);
  FT_Face face = nullptr;
  if (FT_New_Face(set.Library, LiberationSans().c_str(), 0, &face) != 0) return set;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  const size_t n = std::strlen(kSample);
  for (int i = 0; i < kGlyphs; ++i) {
    FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(kSample[static_cast<size_t>(i) % n]));
    // No hinting, so both rasterizers see the same geometry; no embedded bitmaps, so an outline is
    // always loaded.
    FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    FT_Outline *src = &face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(src, &box);
    FT_Outline copy;
    // The slot's outline is replaced by the next FT_Load_Glyph, so it is copied into memory owned
    // by the library.
    FT_Outline_New(set.Library, static_cast<FT_UInt>(src->n_points), src->n_contours, &copy);
    FT_Outline_Copy(src, &copy);
    // Into the first quadrant with a pixel of room, on whole pixels.
    const FT_Pos dx = -(box.xMin & ~63) + 64, dy = -(box.yMin & ~63) + 64;
    // With xMin = −100 (26.6), −100 & ~63 = −128 and dx = 192, so the left edge lands at 92, about
    // 1.44 px; shifting by whole multiples of 64 keeps each glyph's subpixel position.
    FT_Outline_Translate(&copy, dx, dy);
    // Whole-pixel extent plus 3 covers the left pixel of room, truncation and a right margin: xMin
    // = −100, xMax = 1000 gives 1100 / 64 + 3 = 20, and the shifted right edge, 1192, is about
    // 18.6 px.
    const int w = static_cast<int>((box.xMax - box.xMin) / 64 + 3), h = static_cast<int>((box.yMax - box.yMin) / 64 + 3);
    kel::TPath path;
    // Shift 0 and delta 0 make Decompose pass coordinates unscaled.
    FT_Outline_Funcs funcs{&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    // The translated copy is decomposed, so our path has the same offset as FreeType's outline.
    FT_Outline_Decompose(&copy, &funcs, &path);
    // FreeType's y grows upward: our y = h − y.
    for (auto &p : path.Points) p.Y += static_cast<float>(h);
    set.Outlines.push_back(copy);
    set.Paths.push_back(std::move(path));
    set.Sizes.push_back({w, h});
  }
  // The copies were allocated on the library, so they outlive the face.
  FT_Done_Face(face);
  return set;
}

// Summing len × coverage makes the result depend on every span, so the rasterization cannot be
// dropped as unused.
void GraySpans(int, int count, const FT_Span *spans, void *user) {
  auto *sum = static_cast<uint64_t *>(user);
  for (int i = 0; i < count; ++i) *sum += static_cast<uint64_t>(spans[i].len) * spans[i].coverage;
}

// Coverage only, both sides: FreeType's grey rasterizer with direct spans.
void BM_FreeTypeGrayCoverage(benchmark::State &state) {
  const TGlyphSet &set = Glyphs(static_cast<int>(state.range(0)));
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.Outlines.size(); ++i) {
      FT_Raster_Params params{};
      params.source = &set.Outlines[i];
      // DIRECT sends spans to GraySpans instead of a bitmap, and CLIP limits them to the glyph's
      // own rectangle, the same width and height our rasterizer fills.
      params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
      params.gray_spans = &GraySpans;
      params.user = &sum;
      params.clip_box = {0, 0, set.Sizes[i].first, set.Sizes[i].second};
      FT_Outline_Render(set.Library, const_cast<FT_Outline *>(&set.Outlines[i]), &params);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

// Ours: path walking, flattening, outline and scan conversion into row callbacks.
void BM_RasterizerCoverage(benchmark::State &state) {
  const TGlyphSet &set = Glyphs(static_cast<int>(state.range(0)));
  kel::TOutline outline;
  kel::TRasterizer rasterizer;
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.Paths.size(); ++i) {
      // The outline is reused across glyphs: Reset drops the previous glyph's edges and Close ends
      // the last contour before filling.
      outline.Reset();
      kel::AddPathToOutline(set.Paths[i], outline, kel::TTransform3{});
      outline.Close();
      rasterizer.Fill(outline, set.Sizes[i].first, set.Sizes[i].second,
                      [&sum](int32_t, const uint16_t *cov, int32_t first, int32_t last) {
                        // Each row's coverage covers first to last inclusive; the 16-bit values
                        // are summed only to keep the work alive, so this sum is not comparable
                        // with FreeType's.
                        for (int32_t x = first; x <= last; ++x) sum += cov[x];
                      });
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

// Whole pictures: FreeType into an 8-bit bitmap, ours composited into a 32-bit one.
void BM_FreeTypeGrayBitmap(benchmark::State &state) {
  const TGlyphSet &set = Glyphs(static_cast<int>(state.range(0)));
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    for (size_t i = 0; i < set.Outlines.size(); ++i) {
      const int w = set.Sizes[i].first, h = set.Sizes[i].second;
      // A fresh zeroed bitmap per glyph, inside the timed loop.
      buffer.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      FT_Bitmap bitmap{};
      bitmap.rows = static_cast<unsigned>(h);
      bitmap.width = static_cast<unsigned>(w);
      // One byte a pixel, rows packed tightly; a positive pitch puts the first row at the top.
      bitmap.pitch = w;
      bitmap.buffer = buffer.data();
      bitmap.num_grays = 256;
      bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
      FT_Outline_Get_Bitmap(set.Library, const_cast<FT_Outline *>(&set.Outlines[i]), &bitmap);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

void BM_RasterHelperBitmap(benchmark::State &state) {
  const TGlyphSet &set = Glyphs(static_cast<int>(state.range(0)));
  kel::TRasterHelper helper;
  // Opaque white for every glyph; each glyph gets its own BeginPaint at its size, and EndPaint
  // returns the composited picture.
  helper.SetColor(0xFFFFFFFFu);
  for (auto _ : state) {
    for (size_t i = 0; i < set.Paths.size(); ++i) {
      helper.BeginPaint(set.Sizes[i].first, set.Sizes[i].second);
      helper.AddPath(set.Paths[i]);
      auto bitmap = helper.EndPaint();
      benchmark::DoNotOptimize(bitmap.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

// Each argument is a pixel size; its glyph set is built before the timed loop on first use.
BENCHMARK(BM_FreeTypeGrayCoverage)->Arg(24)->Arg(72)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterizerCoverage)->Arg(24)->Arg(72)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeGrayBitmap)->Arg(24)->Arg(72)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterHelperBitmap)->Arg(24)->Arg(72)->Arg(200)->Unit(benchmark::kMillisecond);

// A two-line text outlined with the system fonts and rendered at a slide's size.
void BM_RenderText(benchmark::State &state) {
  kel::TFontCache fonts;
  // Outlining is done once, outside the loop, so only RenderBitmap is timed.
  auto text = kel::OutlineText({u"Arial", 72, 0}, {u"The quick brown fox", u"jumps over the lazy dog"}, &fonts);
  kel::TTextProducer producer;
  for (auto _ : state) {
    auto bitmap = producer.RenderBitmap(*text, 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, false, false, 1.0);
    benchmark::DoNotOptimize(bitmap.get());
  }
}
BENCHMARK(BM_RenderText)->Unit(benchmark::kMillisecond);

// The shadow of a 1000 × 700 box: a 700 000-pixel canvas, blurred with r = 21.
void BM_ShadowBlur700k(benchmark::State &state) {
  kel::TShadowParams p;
  // 1000 × 700 gives the 700 000 pixels; the benchmark argument sets ShadowSize.
  p.SourceRect = {0, 0, 1000, 700};
  p.ShadowSize = static_cast<float>(state.range(0));
  p.ShadowOpacity = 100;
  p.ShadowSpreadIndex = 5;
  kel::TShadowGenerator generator;
  for (auto _ : state) {
    kel::TRef<kel::TImage> image = generator.Produce(p, {});
    benchmark::DoNotOptimize(image.Get());
  }
}
BENCHMARK(BM_ShadowBlur700k)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
