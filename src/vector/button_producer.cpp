/*
 * Builds button face pictures from a theme description. Load reads an INI stream into 27 entries
 * (three looks of nine pieces each) and the text parameters, and takes the face height and the
 * piece-picture width from the normal look. MakeFace fetches each piece picture through the shared
 * piece cache and requires it to be exactly that size. It then copies the named rectangles into a
 * new bitmap of the requested width, widening the center and the top and bottom edges by repeating
 * one source column, and finally adjusts hue, saturation and lightness. TButtonProducerHost parses
 * "Button: " names, keeps one producer per theme, and calls MakeFace only on a loaded producer.
 */
#include "vector/button_producer.h"

#include <cmath>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/text_fields.h"
#include "image/sys_bitmap.h"
#include "image/sys_bitmap_utils.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// Indexed by look, so look 0..2 picks the INI section read for that look.
constexpr const char16_t *kSections[] = {u"NormalState", u"HoverState", u"ClickState"};
// Indexed by TBtnPiece, so the order must match the enum: kKeys[kBtnCenter] is "Center".
constexpr const char16_t *kKeys[] = {u"LeftTop", u"Top", u"RightTop", u"Right", u"RightBottom",
                                     u"Bottom", u"LeftBottom", u"Left", u"Center"};
// Entry returns this by reference for a look or piece out of range, so it must outlive every
// caller.
const TBtnIniString kEmptyEntry{};

// Strips only spaces and tabs, and only at both ends.
UStringView Trim(UStringView s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

int32_t Number(UStringView s) {
  int32_t v = 0;
  // An empty or unreadable field reads as 0, e.g. " 12 " gives 12 and "x" gives 0.
  return iniparse::ParseInteger(Trim(s), v) ? v : 0;
}

// Reads "file, left, top, right, bottom". Missing trailing numbers stay 0, e.g. "a.png, 3, 4"
// gives Left 3, Top 4, Right 0, Bottom 0, and parts beyond the fifth are ignored.
TBtnIniString ParseEntry(UStringView value) {
  TBtnIniString e;
  const std::vector<UStringView> parts = SplitAt(value, u",");
  e.FileName = UString(Trim(parts[0]));
  int32_t *fields[] = {&e.Left, &e.Top, &e.Right, &e.Bottom};
  for (size_t i = 0; i < 4; ++i)
    if (i + 1 < parts.size()) *fields[i] = Number(parts[i + 1]);
  return e;
}

// A field of a face name: the number it starts with, else 0.
int32_t ToInt(UStringView s) {
  int32_t v = 0;
  return ReadDecimal(s, v, TNumberMatch::Prefix) ? v : 0;
}

} // namespace

// ---- Piece cache ----

THashBitmaps &THashBitmaps::Instance() {
  static THashBitmaps pieces;
  return pieces;
}

// The lock is released while the loader runs, so a slow load does not block other names. If two
// threads load one name, emplace keeps the first inserted picture and both callers return it.
TRef<TImage> THashBitmaps::Get(UStringView name, const TPieceLoader &loader) {
  {
    std::lock_guard lock(fLock);
    auto it = fPictures.find(UString(name));
    if (it != fPictures.end()) return it->second;
  }
  TRef<TImage> picture;
  // With no loader, or when it throws, the name is cached as nullptr, and later calls return
  // nullptr without retrying until Clear.
  if (loader) {
    try {
      picture = loader(name);
    } catch (const std::exception &) {
      picture = nullptr;
    }
  }
  std::lock_guard lock(fLock);
  return fPictures.emplace(UString(name), picture).first->second;
}

void THashBitmaps::Clear() {
  std::lock_guard lock(fLock);
  // Drops missing entries too, so the next Get of any name calls the loader again.
  fPictures.clear();
}

// ---- Names and width ----

UString TButtonFaceName::Format() const {
  auto n = [](int32_t v) { return FromUtf8(std::to_string(v)); };
  // E.g. theme "Blue", look 1, width 120 and zero colour values give "Button: Blue:1:120:0:0:0".
  return UString(kButtonPrefix) + Theme + u':' + n(Look) + u':' + n(Width) + u':' + n(Hue) + u':' +
         n(Saturation) + u':' + n(Lightness);
}

std::optional<TButtonFaceName> TButtonFaceName::Parse(UStringView name) {
  const UStringView prefix = kButtonPrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::vector<UStringView> f = SplitAt(name, u":");
  // Padding to six fields makes missing trailing numbers empty, which ToInt reads as 0; fields
  // past the sixth are ignored.
  f.resize(std::max<size_t>(f.size(), 6));
  TButtonFaceName n;
  n.Theme = UString(f[0]);
  n.Look = ToInt(f[1]);
  n.Width = ToInt(f[2]);
  n.Hue = ToInt(f[3]);
  n.Saturation = ToInt(f[4]);
  n.Lightness = ToInt(f[5]);
  return n;
}

int32_t ButtonFaceWidth(int32_t themeHeight, double btnMinWidth, double btnOffsetX, bool textHasKeyFrame,
                        double textScaleX, double textWidth, double textHeight) {
  const double H = themeHeight;
  // Worked example: H 40, key frame scale 80 gives margin round(20 × 40 / 100) = 8. Text 100 × 20
  // gives ratio 5, and offset 10 gives byText round(32 × 5 + 4) = 164. A minimum of 150 gives
  // byMin 60, so the width is max(40, 60, 164) = 164.
  const double margin = textHasKeyFrame ? std::nearbyint((100 - textScaleX) * H / 100) : 0;
  // A text height of zero or less gives ratio 0, leaving only H and the minimum width.
  const double ratio = textHeight > 0 ? textWidth / textHeight : 0;
  const double byText = std::nearbyint((H - margin) * ratio + H * btnOffsetX / 100);
  const double byMin = std::nearbyint(H * btnMinWidth / 100);
  double w = std::max({H, byMin, byText});
  // A non-finite result from non-finite inputs falls back to the face height.
  if (!std::isfinite(w)) w = H;
  return static_cast<int32_t>(std::clamp(w, -1e9, 1e9));
}

// ---- Producer ----

TButtonProducer::TButtonProducer(UString theme, TPieceLoader loader, TAbortHook abort, THashBitmaps *pieces)
    : fTheme(std::move(theme)), fLoader(std::move(loader)), fAbort(std::move(abort)),
      fPieces(pieces ? pieces : &THashBitmaps::Instance()) {}

const TBtnIniString &TButtonProducer::Entry(int32_t look, int piece) const {
  if (look < 0 || look > 2 || piece < 0 || piece >= kBtnPieceCount) return kEmptyEntry;
  // Look-major layout: look 1, piece kBtnCenter (8) is index 17.
  return fEntries[static_cast<size_t>(look * kBtnPieceCount + piece)];
}

void TButtonProducer::Load(TStream *stream) {
  KEL_ASSERT(stream != nullptr);
  TIniFile ini;
  ini.LoadFromStream(*stream);
  for (int look = 0; look < 3; ++look) {
    const TIniSection *section = ini.FindSection(kSections[look]);
    for (int piece = 0; piece < kBtnPieceCount; ++piece) {
      TBtnIniString &e = fEntries[static_cast<size_t>(look * kBtnPieceCount + piece)];
      // Every entry is reset first, so reloading clears pieces the new description no longer
      // names.
      e = {};
      if (section && section->FindKey(kKeys[piece])) e = ParseEntry(section->ReadString(kKeys[piece]));
    }
  }
  const TIniSection *text = ini.FindSection(u"TextParams");
  TIniColor color{0, 0, 0, 255};
  // Without a TextParams section, the colour returns to opaque black while the offset, minimum
  // width and filtering keep their earlier values.
  if (text) {
    color = text->ReadColor(u"Color", color);
    fBtnOffset = text->ReadFloat(u"BtnOffset", 0);
    fBtnMinWidth = text->ReadFloat(u"BtnMinWidth", 0);
    fFiltering = static_cast<uint8_t>(text->ReadChoiceAnyCase(u"Filtering", {u"Nearest", u"Bilinear", u"Default"}, 2));
  }
  // The alpha read from the file is discarded; the text colour is always opaque.
  fTextColor = ColorRGBA(color.r, color.g, color.b, 255);
  // Only the normal look sets the size: the right piece's Right edge is the width and the bottom
  // piece's Bottom edge is the height. Every piece picture of every look must have this size.
  fSize = {Entry(0, kBtnRight).Right, Entry(0, kBtnBottom).Bottom};
  fLoaded = true;
}

TRef<TImage> TButtonProducer::ErrorPicture(const UString &text, const UString &name) {
  // The error picture carries the face's name, so it stands in under the name the face would have
  // had.
  return RenderPlainText({text}, ColorRGBA(255, 255, 0, 255), ColorRGBA(0, 0, 255, 255), 1, name, Fonts);
}

TRef<TImage> TButtonProducer::MakeFace(int32_t look, int32_t width, int32_t hue, int32_t saturation,
                                       int32_t lightness) {
  const UString name = TButtonFaceName{fTheme, look, width, hue, saturation, lightness}.Format();
  const int32_t W = fSize.Width, H = fSize.Height, w = width;
  // Checked before allocating: the face is w × H at 4 bytes per pixel.
  if (w <= 0 || H <= 0 || W <= 0 || !PictureSizeAllowed(w, H, 4)) {
    KelLog("TButtonProducer: no face of ", w, " x ", H, " for theme ", fTheme);
    return nullptr;
  }
  auto entry = [&](int piece) -> const TBtnIniString & { return Entry(look, piece); };
  auto face = CreateSysBitmap(w, H, pf::A8R8G8B8());
  // cl and ct are where the left column and top row end. cr and cb are where the right column and
  // bottom row begin in the face, e.g. w 200 with the right piece at 90..100 gives cr 190. int64
  // keeps these sums from overflowing.
  const int32_t cl = entry(kBtnLeft).Right, ct = entry(kBtnTop).Bottom;
  const int64_t cr = int64_t{w} + entry(kBtnRight).Left - entry(kBtnRight).Right;
  const int64_t cb = int64_t{H} + entry(kBtnBottom).Top - entry(kBtnBottom).Bottom;

  // Pixels are copied, not blended; every read and write is checked against its bitmap, so
  // a rectangle outside its picture or a face narrower than its corners copies only what
  // exists.
  const TSysBitmap *src = nullptr;
  auto copy = [&](int64_t fx, int64_t fy, int64_t sx, int64_t sy) {
    if (fx < 0 || fy < 0 || fx >= w || fy >= H || sx < 0 || sy < 0 || sx >= src->Width() || sy >= src->Height())
      return;
    std::memcpy(face->ScanLine(static_cast<int32_t>(fy)) + 4 * fx, src->ScanLine(static_cast<int32_t>(sy)) + 4 * sx, 4);
  };
  // Polled after each column. Once it answers true, each remaining piece copies at most one more
  // column, and the partial face is still returned.
  auto stop = [&] { return fAbort && fAbort(); };
  // Corners come last, so where rectangles overlap on a narrow face the corners overwrite the
  // edges and center.
  static constexpr int kOrder[] = {kBtnCenter, kBtnTop, kBtnBottom, kBtnLeft, kBtnRight,
                                   kBtnLeftTop, kBtnRightTop, kBtnRightBottom, kBtnLeftBottom};
  for (int piece : kOrder) {
    const TBtnIniString &e = entry(piece);
    if (!fPieces) return ErrorPicture(u"FileOpenError", name);
    // The cache key is theme, backslash, file name, so producers of the same theme share pieces.
    TRef<TImage> picture = fPieces->Get(fTheme + u'\\' + e.FileName, fLoader);
    const TSysBitmap *bitmap =
        picture ? AsSysBitmap(picture->GetMipLevel(0, pf::A8R8G8B8(), TBitmapClass::SysBitmap)) : nullptr;
    // Source and face use the same frame, so every piece picture must match the theme size
    // exactly.
    if (!bitmap || bitmap->Width() != W || bitmap->Height() != H)
      return ErrorPicture(u"Incorrect Image: " + e.FileName, name);
    src = bitmap;
    // Loops run over what exists of the rectangles only: a description may name any
    // numbers, and looping over them would never end.
    const int64_t colFrom = std::max<int64_t>(cl, 0), colTo = std::min<int64_t>(cr, w);
    const int64_t rowFrom = std::max<int64_t>(ct, 0), rowTo = std::min<int64_t>(cb, H);
    const int64_t xFrom = std::max<int64_t>(e.Left, 0), xTo = std::min<int64_t>(e.Right, src->Width());
    const int64_t yFrom = std::max<int64_t>(e.Top, 0), yTo = std::min<int64_t>(e.Bottom, src->Height());
    switch (piece) {
    case kBtnCenter:
      for (int64_t fx = colFrom; fx < colTo; ++fx) {
        // Each face column takes source column e.Left and rows map one to one, so the center
        // widens by repeating one column.
        for (int64_t fy = rowFrom; fy < rowTo; ++fy) copy(fx, fy, e.Left, fy);
        if (stop()) break;
      }
      break;
    case kBtnTop:
    case kBtnBottom:
      for (int64_t fx = colFrom; fx < colTo; ++fx) {
        // Top rows land on the same rows; bottom rows shift so that the source row e.Top lands on
        // face row cb.
        for (int64_t y = yFrom; y < yTo; ++y) copy(fx, piece == kBtnTop ? y : cb + y - e.Top, e.Left, y);
        if (stop()) break;
      }
      break;
    case kBtnLeft:
    case kBtnRight:
      for (int64_t x = xFrom; x < xTo; ++x) {
        // The left column keeps its x; the right column shifts so that source column e.Left lands
        // on face column cr.
        for (int64_t fy = rowFrom; fy < rowTo; ++fy) copy(piece == kBtnLeft ? x : cr + x - e.Left, fy, x, fy);
        if (stop()) break;
      }
      break;
    default: {
      const bool right = piece == kBtnRightTop || piece == kBtnRightBottom;
      const bool bottom = piece == kBtnRightBottom || piece == kBtnLeftBottom;
      for (int64_t x = xFrom; x < xTo; ++x) {
        // Corners combine both shifts: right corners move by cr - e.Left and bottom corners by cb
        // - e.Top.
        for (int64_t y = yFrom; y < yTo; ++y) copy(right ? cr + x - e.Left : x, bottom ? cb + y - e.Top : y, x, y);
        if (stop()) break;
      }
    }
    }
  }
  // Recolours the whole face; the callback lets the abort hook cut this short too.
  AdjustHSL(*face, {0, 0, w, H}, hue, saturation, lightness, [&] { return !stop(); });
  return WrapBitmapAsImage(std::move(face), name);
}

// ---- Host ----

TButtonProducer &TButtonProducerHost::ProducerFor(UStringView theme) {
  // The transparent comparator finds the view without building a string.
  auto it = fProducers.find(theme);
  if (it == fProducers.end())
    it = fProducers.emplace(UString(theme), std::make_unique<TButtonProducer>(UString(theme), fLoader, fAbort, fPieces))
             .first;
  return *it->second;
}

TRef<TImage> TButtonProducerHost::MakeNamed(UStringView name) {
  auto n = TButtonFaceName::Parse(name);
  if (!n) return nullptr;
  TButtonProducer &p = ProducerFor(n->Theme);
  // An unloaded theme yields nullptr, not an error picture.
  if (!p.Loaded()) return nullptr;
  return p.MakeFace(n->Look, n->Width, n->Hue, n->Saturation, n->Lightness);
}

} // namespace kel
