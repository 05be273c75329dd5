/*
 * Maps font requests to system faces through fontconfig and reads them with FreeType. ResolveName
 * decides once per name and style whether a family is really present, either by its own name or by
 * an alias distinct from the generic substitute. FindFace opens and caches a face per lower-cased
 * name and style, marking synthetic bold or italic when the match lacks them. FallbackFace picks a
 * face per code point the primary face lacks. LayoutLine sums advances from the glyph cache or
 * from OutlineGlyph, which turns one glyph into a pixel path with ABC widths. A recursive mutex
 * guards all state, because the public methods call each other while holding it.
 */
#include "vector/font_outliner.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "core/log.h"

namespace kel {

namespace {

// Matched only to learn what fontconfig substitutes for a family that does not exist.
constexpr char kNoSuchFamily[] = "kel-no-such-font-family";

// GDI's synthetic italic slants by about a fifth of the height.
constexpr FT_Fixed kObliqueShear = 0x0366A;

struct TMatch {
  std::string File;
  int Index = 0;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
  std::vector<std::string> Families;
};

// Substitution modifies `pattern` in place. Only the file is required; index, weight and slant
// keep the TMatch defaults when the match lacks them. Returns false without a configuration or a
// file.
bool Match(FcConfig *config, FcPattern *pattern, TMatch &out) {
  if (!config) return false;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *m = FcFontMatch(config, pattern, &result);
  if (!m) return false;
  FcChar8 *file = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    out.File = reinterpret_cast<char *>(file);
    FcPatternGetInteger(m, FC_INDEX, 0, &out.Index);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &out.Weight);
    FcPatternGetInteger(m, FC_SLANT, 0, &out.Slant);
    FcChar8 *fam = nullptr;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
      out.Families.emplace_back(reinterpret_cast<char *>(fam));
  }
  // The strings read above point into `m`, which is why they are copied into `out` before this.
  FcPatternDestroy(m);
  return ok;
}

FcPattern *StylePattern(uint8_t style) {
  // The caller owns the returned pattern and must destroy it.
  FcPattern *p = FcPatternCreate();
  FcPatternAddInteger(p, FC_WEIGHT, (style & kFontBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, (style & kFontItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  return p;
}

bool MatchFamily(FcConfig *config, const std::string &family, uint8_t style, TMatch &out) {
  FcPattern *p = StylePattern(style);
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  bool ok = Match(config, p, out);
  FcPatternDestroy(p);
  return ok;
}

int32_t RoundPixels(double v) { return static_cast<int32_t>(std::clamp(std::nearbyint(v), -1e9, 1e9)); }

struct TDecompose {
  TPath *Path;
  // FreeType coordinates are 26.6 fixed point, so dividing by 64 gives pixels. Y is negated so
  // that y grows downward.
  static float X(const FT_Vector *v) { return static_cast<float>(v->x) / 64.0f; }
  static float Y(const FT_Vector *v) { return -static_cast<float>(v->y) / 64.0f; }
  static int MoveTo(const FT_Vector *to, void *user) {
    static_cast<TDecompose *>(user)->Path->Add(X(to), Y(to), kPathMove);
    return 0;
  }
  static int LineTo(const FT_Vector *to, void *user) {
    static_cast<TDecompose *>(user)->Path->Add(X(to), Y(to), kPathLine);
    return 0;
  }
  static int ConicTo(const FT_Vector *c, const FT_Vector *to, void *user) {
    TPath *p = static_cast<TDecompose *>(user)->Path;
    // A conic adds its control point and end point, both tagged quadratic; cubics add three points
    // likewise.
    p->Add(X(c), Y(c), kPathQuadratic);
    p->Add(X(to), Y(to), kPathQuadratic);
    return 0;
  }
  static int CubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
    TPath *p = static_cast<TDecompose *>(user)->Path;
    p->Add(X(c1), Y(c1), kPathCubic);
    p->Add(X(c2), Y(c2), kPathCubic);
    p->Add(X(to), Y(to), kPathCubic);
    return 0;
  }
};

// Decodes UTF-16 into code points; a lone surrogate stays as it is.
std::vector<char32_t> CodePoints(UStringView s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one combines, e.g. D83D DE00 gives 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

} // namespace

int32_t FontEmHeight(float size) {
  // E.g. 12 points gives round(96 × 12 / 72) = 16 pixels; the clamp keeps zero, negative or huge
  // sizes within 1..16384.
  double em = std::nearbyint(96.0 * static_cast<double>(size) / 72.0);
  return static_cast<int32_t>(std::clamp(em, 1.0, 16384.0));
}

// One per (name, style). Several may share one FT_Face, which Files owns. Em is the pixel size
// last set by SetSize.
struct TFontOutliner::TFace {
  FT_Face Face = nullptr;
  UString KeyName;
  uint8_t Style = 0;
  bool SynthBold = false;
  bool SynthItalic = false;
  int32_t Em = 0;
};

struct TFontOutliner::TState {
  // Our own fontconfig configuration: the process's default one is shared with GTK's text
  // layout (the print and password boxes), which must find it intact until exit.
  FcConfig *Config = nullptr;
  FT_Library Library = nullptr;
  // Sole owner of every FT_Face, keyed by file and index. A failed open is stored as nullptr, so
  // that file is never tried again.
  std::map<std::pair<std::string, int>, FT_Face> Files;
  std::map<std::pair<UString, uint8_t>, std::unique_ptr<TFace>> Faces; // (lower-case name, style)
  // Misses are cached as nullptr too.
  std::map<std::pair<char32_t, uint8_t>, TFace *> Fallbacks;
  // Keyed by the name exactly as given, unlike Faces, which lower-cases it.
  std::map<std::pair<UString, uint8_t>, UString> Resolved;
};

TFontOutliner &TFontOutliner::Instance() {
  static TFontOutliner outliner;
  return outliner;
}

TFontOutliner::TFontOutliner() : fState(std::make_unique<TState>()) {
  fState->Config = FcInitLoadConfigAndFonts();
  // Without a library, OpenFace returns nullptr, so every face lookup fails.
  if (FT_Init_FreeType(&fState->Library) != 0) fState->Library = nullptr;
}

TFontOutliner::~TFontOutliner() {
  // Faces are closed before the library is released, as FreeType requires. The TFace records go
  // with fState afterwards; they do not own their FT_Face.
  for (auto &[k, face] : fState->Files) FT_Done_Face(face);
  if (fState->Library) FT_Done_FreeType(fState->Library);
  if (fState->Config) FcConfigDestroy(fState->Config);
}

TFontOutliner::TFace *TFontOutliner::OpenFace(const std::string &file, int index, const UString &keyName,
                                              uint8_t style, bool synthBold, bool synthItalic) {
  if (!fState->Library) return nullptr;
  FT_Face ft = nullptr;
  auto it = fState->Files.find({file, index});
  if (it != fState->Files.end()) {
    ft = it->second;
  } else {
    if (FT_New_Face(fState->Library, file.c_str(), index, &ft) != 0) ft = nullptr;
    fState->Files[{file, index}] = ft;
  }
  // Only scalable sfnt (TrueType or OpenType) faces count, as the outlines demand.
  if (!ft || !FT_IS_SFNT(ft) || !FT_IS_SCALABLE(ft)) return nullptr;
  auto face = std::make_unique<TFace>();
  face->Face = ft;
  face->KeyName = keyName;
  face->Style = style;
  face->SynthBold = synthBold;
  face->SynthItalic = synthItalic;
  TFace *raw = face.get();
  fState->Faces[{LowerCase(keyName), style}] = std::move(face);
  return raw;
}

TFontOutliner::TFace *TFontOutliner::FindFace(UStringView name, uint8_t style) {
  // Only the bold and italic bits take part in caching and matching.
  style &= kFontBold | kFontItalic;
  auto key = std::make_pair(LowerCase(name), style);
  auto it = fState->Faces.find(key);
  if (it != fState->Faces.end()) return it->second.get();
  TMatch m;
  // Failures are not cached here, so an unmatched name asks fontconfig again on each call.
  if (name.empty() || name.size() > kMaxFontNameLength || !MatchFamily(fState->Config, ToUtf8(name), style, m)) return nullptr;
  const bool wantBold = style & kFontBold, wantItalic = style & kFontItalic;
  // Bold is synthesised when the match is lighter than demibold; italic only when the match is
  // upright (roman), so an oblique match counts as slanted.
  return OpenFace(m.File, m.Index, UString(name), style, wantBold && m.Weight < FC_WEIGHT_DEMIBOLD,
                  wantItalic && m.Slant == FC_SLANT_ROMAN);
}

UString TFontOutliner::ResolveName(UStringView name, uint8_t style) {
  std::lock_guard lock(fLock);
  style &= kFontBold | kFontItalic;
  auto key = std::make_pair(UString(name), style);
  auto it = fState->Resolved.find(key);
  if (it != fState->Resolved.end()) return it->second;
  bool known = false;
  TMatch m, none;
  if (!name.empty() && name.size() <= kMaxFontNameLength && MatchFamily(fState->Config, ToUtf8(name), style, m)) {
    for (const auto &f : m.Families)
      if (SameText(FromUtf8(f), name)) known = true;
    // An alias (a metric-compatible face configured for the name) gives another face than
    // a family nobody has.
    if (!known && MatchFamily(fState->Config, kNoSuchFamily, style, none)) known = none.File != m.File || none.Index != m.Index;
  }
  UString result = UString(name);
  // Even a known family falls back to the default when its file is not a scalable sfnt face.
  if (!known || !FindFace(name, style)) {
    KelLog("VectorText: font replaced by the default: ", UString(name));
    result = kDefaultFontName;
  }
  // Both outcomes are cached, so the replacement is logged once per name and style.
  fState->Resolved[key] = result;
  return result;
}

TFontOutliner::TFace *TFontOutliner::FallbackFace(char32_t cp, uint8_t style) {
  style &= kFontBold | kFontItalic;
  auto key = std::make_pair(cp, style);
  auto it = fState->Fallbacks.find(key);
  if (it != fState->Fallbacks.end()) return it->second;
  TFace *face = nullptr;
  FcPattern *p = StylePattern(style);
  FcCharSet *cs = FcCharSetCreate();
  // A one-character set makes fontconfig prefer faces that cover `cp`.
  FcCharSetAddChar(cs, cp);
  FcPatternAddCharSet(p, FC_CHARSET, cs);
  TMatch m;
  if (Match(fState->Config, p, m) && !m.Families.empty()) {
    UString family = FromUtf8(m.Families[0]);
    face = FindFace(family, style);
    // The best match may still lack the character, so coverage is checked in the face itself.
    if (face && FT_Get_Char_Index(face->Face, cp) == 0) face = nullptr;
  }
  FcCharSetDestroy(cs);
  FcPatternDestroy(p);
  fState->Fallbacks[key] = face;
  return face;
}

void TFontOutliner::SetSize(TFace &face, float size) {
  int32_t em = FontEmHeight(size);
  // A width of 0 tells FreeType to use the height for both.
  FT_Set_Pixel_Sizes(face.Face, 0, static_cast<FT_UInt>(em));
  face.Em = em;
}

TFontMetrics TFontOutliner::Metrics(const TFontParams &params) {
  std::lock_guard lock(fLock);
  TFontMetrics m;
  UString name = ResolveName(params.Name, params.Style);
  TFace *face = FindFace(name, params.Style);
  if (!face) return m;
  FT_Face ft = face->Face;
  // Pixels per font unit, e.g. 12 points gives em 16, and 16 / 2048 units gives 0.0078125. A face
  // reporting 0 units per em is treated as 2048.
  const double scale = FontEmHeight(params.Size) / static_cast<double>(ft->units_per_EM ? ft->units_per_EM : 2048);
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // The OS/2 Windows ascent and descent are used when the table gives them. Otherwise the face's
  // ascender and descender are used, with the strikeout at a third of the ascender.
  if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
    m.Ascent = RoundPixels(os2->usWinAscent * scale);
    m.Descent = RoundPixels(os2->usWinDescent * scale);
    m.StrikeoutPosition = static_cast<float>(RoundPixels(os2->yStrikeoutPosition * scale));
    m.StrikeoutSize = static_cast<float>(RoundPixels(os2->yStrikeoutSize * scale));
  } else {
    m.Ascent = RoundPixels(ft->ascender * scale);
    m.Descent = RoundPixels(-ft->descender * scale);
    m.StrikeoutPosition = static_cast<float>(RoundPixels(ft->ascender * scale / 3));
    m.StrikeoutSize = static_cast<float>(RoundPixels(ft->underline_thickness * scale));
  }
  m.UnderlinePosition = static_cast<float>(RoundPixels(ft->underline_position * scale));
  // Underline and strikeout sizes are at least one pixel.
  m.UnderlineSize = static_cast<float>(std::max(1, RoundPixels(ft->underline_thickness * scale)));
  if (m.StrikeoutSize < 1) m.StrikeoutSize = 1;
  return m;
}

std::vector<TLaidGlyph> TFontOutliner::LayoutLine(const TFontParams &params, UStringView line,
                                                  TFontCache &cache) {
  std::lock_guard lock(fLock);
  std::vector<TLaidGlyph> out;
  UString name = ResolveName(params.Name, params.Style);
  TFace *primary = FindFace(name, params.Style);
  if (!primary) return out;
  // Keys carry the requested style, not the masked one, even for fallback glyphs; OutlineGlyph
  // reads the style back from the key.
  const uint8_t keyStyle = params.Style;
  int64_t x = 0; // cached advances come from shows too: summed in 64 bits
  for (char32_t cp : CodePoints(line)) {
    TFace *face = primary;
    FT_UInt index = FT_Get_Char_Index(primary->Face, cp);
    // Control characters below 0x20 never use a fallback and keep the primary face's index,
    // possibly 0.
    if (index == 0 && cp >= 0x20) {
      if (TFace *fb = FallbackFace(cp, params.Style)) {
        face = fb;
        index = FT_Get_Char_Index(fb->Face, cp);
      }
    }
    if (index > 0xFFFF) index = 0; // the stored format holds 16-bit indices
    TLaidGlyph g;
    g.Key = GlyphKey(face->KeyName, keyStyle);
    g.Index = static_cast<int32_t>(index);
    g.X = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    // Each glyph is outlined once per key and index; the cache supplies its advance.
    const TGlyphCache *c = cache.Find(g.Key);
    const TGlyphData *known = c ? c->Find(g.Index) : nullptr;
    // A cached advance is reused only at the same size. Otherwise the glyph is outlined at this
    // size, but it is added only when the key and index are absent, so an entry at another size
    // stays as it is.
    if (known && known->Info.ID.Size == params.Size) {
      x += known->Info.Advance();
    } else {
      TGlyphData data;
      OutlineGlyph(g.Key, g.Index, params.Size, data);
      x += data.Info.Advance();
      if (!known) cache.AddGlyph(data);
    }
    out.push_back(std::move(g));
  }
  return out;
}

bool TFontOutliner::OutlineGlyph(UStringView key, int32_t index, float size, TGlyphData &out) {
  std::lock_guard lock(fLock);
  out = {};
  out.Info.ID = {UString(key), index, size};
  // The key is "name:style words"; splitting at the last colon lets the name itself contain
  // colons.
  size_t colon = key.rfind(u':');
  if (colon == UStringView::npos) return false;
  uint8_t style = ParseStyleWords(key.substr(colon + 1));
  TFace *face = FindFace(key.substr(0, colon), style);
  if (!face) return false;
  SetSize(*face, size);
  FT_Face ft = face->Face;
  // No hinting and no bitmaps, so outlines scale linearly; a bitmap-only glyph returns false.
  if (FT_Load_Glyph(ft, static_cast<FT_UInt>(index), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  FT_Outline &outline = ft->glyph->outline;
  // linearHoriAdvance is unhinted and in 16.16 pixels.
  double advance = ft->glyph->linearHoriAdvance / 65536.0;
  if (face->SynthBold) {
    // The multiplication gives the em in 26.6 pixels, and a twenty-fourth of it is the strength,
    // e.g. em 16 gives 1024 / 24 = 42, about 0.66 pixel. The advance grows by the same amount.
    FT_Pos strength = FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24;
    FT_Outline_EmboldenXY(&outline, strength, 0);
    advance += strength / 64.0;
  }
  if (face->SynthItalic) {
    // Shears x by y in 16.16, slanting upper points to the right.
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(&outline, &shear);
  }
  TDecompose d{&out.Path};
  FT_Outline_Funcs funcs{&TDecompose::MoveTo, &TDecompose::LineTo, &TDecompose::ConicTo, &TDecompose::CubicTo, 0, 0};
  // A failed decomposition leaves an empty path, treated like a blank glyph.
  if (FT_Outline_Decompose(&outline, &funcs, &d) != 0) out.Path = {};
  const int32_t adv = RoundPixels(advance);
  if (out.Path.Empty()) {
    // A blank glyph has A and B of 0 and the whole advance as C.
    out.Info.C = adv;
    return true;
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // Box edges are in 26.6 and rounded outward, e.g. xMin 70 and xMax 600 give A 1 and B 10 - 1 =
  // 9.
  const int32_t left = static_cast<int32_t>(std::floor(box.xMin / 64.0));
  const int32_t right = static_cast<int32_t>(std::ceil(box.xMax / 64.0));
  out.Info.A = left;
  out.Info.B = std::max(1, right - left);
  // C makes A + B + C equal the rounded advance.
  out.Info.C = adv - out.Info.A - out.Info.B;
  out.Info.Ascent = static_cast<int32_t>(std::ceil(box.yMax / 64.0));
  out.Info.Descent = static_cast<int32_t>(std::ceil(-box.yMin / 64.0));
  // Fit the outline to the black box: its ink starts at A and ends at A + B.
  float minX = out.Path.Points[0].X, maxX = minX;
  for (const auto &p : out.Path.Points) {
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
  }
  const float a = static_cast<float>(out.Info.A), ab = static_cast<float>(out.Info.A + out.Info.B);
  // A path starting left of A is shifted right. One reaching past A + B is then compressed in x
  // about its left end to end there.
  if (a > minX) {
    for (auto &p : out.Path.Points) p.X += a - minX;
    maxX += a - minX;
    minX = a;
  }
  if (maxX - minX > ab - minX && maxX > minX) {
    const float k = (ab - minX) / (maxX - minX);
    for (auto &p : out.Path.Points) p.X = minX + (p.X - minX) * k;
  }
  return true;
}

std::unique_ptr<TCachedVectorText> OutlineText(const TFontParams &params, const std::vector<UString> &lines,
                                               TFontCache *fonts) {
  // Without a cache, glyphs go to the process-wide one.
  TFontCache &cache = fonts ? *fonts : TFontCache::Instance();
  TFontOutliner &outliner = TFontOutliner::Instance();
  std::vector<TGlyphLine> glyphLines;
  glyphLines.reserve(lines.size());
  for (const auto &line : lines) {
    TGlyphLine gl;
    for (auto &g : outliner.LayoutLine(params, line, cache))
      gl.Glyphs.push_back({std::move(g.Key), g.Index, params.Size, g.X});
    glyphLines.push_back(std::move(gl));
  }
  // Metrics take the lock separately from the layouts, so they are computed after every line is
  // laid out.
  return std::make_unique<TCachedVectorText>(outliner.Metrics(params), std::move(glyphLines), &cache);
}

} // namespace kel
