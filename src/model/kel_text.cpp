/*
 * Turns a slide text into a picture. ReadKeys reads the Text key, the colours, font, alignment,
 * spacing, box and shift, then expands the source lines into the displayed Lines through fParser,
 * whose provider is MacroValue. Update refreshes the macros when the slide or main-picture facts
 * changed and measures the lines at scale 1. LoadImage then asks the host for a white picture
 * named after the font, the scale from WantedScale and the lines. GetDrawParams tints that picture
 * with the colour of the current look. fMeasured and fNameStale tell these steps which work must
 * be done again.
 */
#include "model/kel_text.h"

#include <cmath>

#include "core/log.h"
#include "core/text_fields.h"
#include "model/kel_box.h"
#include "model/kel_button.h"
#include "model/named_pictures.h"
#include "show/file_accessor.h"
#include "vector/button_producer.h"
#include "vector/text_producer.h"

namespace kel {

namespace {

// The ini colour's alpha is dropped and its channels are put into TBgr's blue, green, red order.
TBgr FromIni(TIniColor c) { return {c.b, c.g, c.r}; }

// Gives the largest ScaleX or ScaleY over all key points, e.g. (1, 2) and (3, 0.5) give 3; with no
// key points it uses the current values.
double LargestScale(const TKelObject &o) {
  double s = 0;
  for (size_t i = 0; i < o.KeyPoints.Count(); ++i)
    s = std::max<double>(s, std::max(o.KeyPoints[i]->Values().ScaleX, o.KeyPoints[i]->Values().ScaleY));
  if (o.KeyPoints.Count() == 0) s = std::max(o.KeyPoints.Current().ScaleX, o.KeyPoints.Current().ScaleY);
  return s;
}

// Text pictures beyond these sides or this many pixels are rendered at half the scale.
constexpr double kMaxTextSide = 30000, kMaxTextPixels = 10000000;

// No slide can show more text than this, and drawing a text builds every glyph's outline
// in memory: a longer text is cut there, so that any project text costs bounded memory.
constexpr size_t kMaxTextChars = 65536;

// A longer text keeps its first 65536 code units, or 65535 when the last kept unit is a high
// surrogate (D800–DBFF), so no pair is split.
UStringView CappedText(UStringView value) {
  if (value.size() <= kMaxTextChars) return value;
  size_t n = kMaxTextChars;
  if (value[n - 1] >= 0xD800 && value[n - 1] < 0xDC00) --n; // never half a surrogate pair
  KelLog("TKelText: text cut to characters: ", static_cast<int64_t>(n));
  return value.substr(0, n);
}

} // namespace

// Each quote is stripped on its own: "a^&b" with its quotes gives {a, b}; a lone quote leaves
// nothing, which becomes {" "}.
std::vector<UString> TKelText::SplitText(UStringView value) {
  if (!value.empty() && value.front() == u'"') value.remove_prefix(1);
  if (!value.empty() && value.back() == u'"') value.remove_suffix(1);
  std::vector<UString> lines;
  if (value.empty()) return {u" "};
  for (UStringView line : SplitAt(value, u"^&")) lines.emplace_back(line);
  return lines;
}

// ---- text macros ----

TKelText::TMacroFacts TKelText::CurrentFacts(TMainPictureFacts &picture) {
  // Without a host the count is 0; without a slide Position stays -1 and the picture facts are
  // reset, so every slide and picture macro expands to an empty string.
  TMacroFacts f;
  TKelSlide *slide = GetSlide();
  TKelSlideHost *host = GetHost();
  f.Count = host ? host->SlideCount : 0;
  if (slide) {
    f.Position = slide->Position;
    picture = FindMainPicture(*slide);
    // The picture would be loaded later in this same pass: its size is wanted now.
    if (auto *image = dynamic_cast<TKelImage *>(picture.Object); image && !picture.IsVideo && !image->Picture()) {
      image->LoadImage();
      if (const TImage *loaded = image->Picture()) picture.Size = {loaded->Width(), loaded->Height()};
    }
  } else {
    picture = {};
  }
  f.Main = picture.Object;
  f.Name = picture.Name;
  f.Size = picture.Size;
  return f;
}

// The metadata flag is reset before expanding, so the first metadata macro reads EXIF and IPTC
// through ReadMetadata. Both are cleared afterwards, so they are held only for that one expansion.
void TKelText::ExpandLines() {
  fHasMacros = false;
  for (const UString &line : SourceLines) fHasMacros = fHasMacros || TMTParser::MayHoldMacro(line);
  std::vector<UString> lines;
  if (fHasMacros) {
    fExpandedFacts = CurrentFacts(fPicture);
    fMetadataRead = false;
    lines.reserve(SourceLines.size());
    for (const UString &line : SourceLines) lines.push_back(fParser.Expand(line));
    fExif.Clear();
    fIptc.Clear();
    ++fExpansions;
  } else {
    lines = SourceLines;
  }
  // Only a real change of the displayed lines forces a new measurement and a redraw.
  if (lines != Lines) {
    Lines = std::move(lines);
    fMeasured = false;
    MarkChanged();
  }
  // Set on every call, so LoadImage builds the picture name again.
  fNameStale = true;
}

// Expands again only when the facts differ from those of the last expansion, e.g. when the main
// picture's size became known after loading.
bool TKelText::RefreshMacros() {
  if (!fHasMacros) return false;
  TMainPictureFacts picture;
  if (CurrentFacts(picture) == fExpandedFacts) return false;
  const std::vector<UString> before = Lines;
  ExpandLines();
  return Lines != before;
}

// Reads once per expansion. It reads nothing for a missing or unnamed main picture, for a video,
// or when there is no host or accessor.
void TKelText::ReadMetadata() {
  if (fMetadataRead) return;
  fMetadataRead = true;
  fExif.Clear();
  fIptc.Clear();
  TKelSlideHost *host = GetHost();
  if (!fPicture.Object || fPicture.IsVideo || fPicture.Name.empty() || !host || !host->Accessor) return;
  try {
    std::unique_ptr<TStream> stream = host->Accessor->Open(fPicture.Name);
    if (!stream) return;
    fExif.Read(*stream);
    fIptc.Read(*stream);
  } catch (const std::exception &) {
    // Whatever was read before the failure is dropped, so no half-read fields are shown.
    fExif.Clear();
    fIptc.Clear();
  }
}

UString TKelText::MacroValue(UStringView macro) {
  auto number = [](int64_t n) { return FromUtf8(std::to_string(n)); };
  // Position 7 of 5 slides gives 7 % 5 + 1 = "3". An unknown position or a count of 0 gives an
  // empty string, and the modulo never runs on 0.
  if (macro == kMacroSlideIndex)
    return fExpandedFacts.Position >= 0 && fExpandedFacts.Count > 0
               ? number(fExpandedFacts.Position % fExpandedFacts.Count + 1)
               : UString();
  if (macro == kMacroSlidesCount) return number(fExpandedFacts.Count);
  if (!fPicture.Object) return {};
  if (macro == kMacroWidth) return number(fPicture.Size.Width);
  if (macro == kMacroHeight) return number(fPicture.Size.Height);
  if (macro == kMacroPathNameExt) return fPicture.Name;
  // A video's width, height and name are still given above.
  if (fPicture.IsVideo) return {}; // metadata only of pictures
  ReadMetadata();
  // Both the date and the time macro give the whole DateTime string.
  if (macro == kMacroExifDate || macro == kMacroExifTime) return fExif.DateTime;
  if (macro == kMacroExifComment) return fExif.UserComment;
  if (macro == kMacroExifDescription) return fExif.ImageDescription;
  // The table entry decides whether only the first value of a list or the whole value is shown.
  if (const TIptcMacro *m = FindIptcMacro(macro)) return m->FirstOfList ? fIptc.FirstValue(m->Dataset) : fIptc.Value(m->Dataset);
  return {};
}

bool TKelText::IsButtonText() const {
  auto *button = dynamic_cast<const TKelButton *>(Parent);
  if (!button) return false;
  // While loading, the text is not yet among the children: it is the first when none is.
  return button->Children.empty() ? true : button->Children.front().get() == this;
}

// Text is read and expanded first. Hover and click colours default to the normal colour, which
// itself defaults to white or to the button theme's text colour.
void TKelText::ReadKeys(const TCommonIniSection &s) {
  const TIniIdent *text = s.FindKey(u"Text");
  // A missing Text key shows the word "Text".
  SourceLines = SplitText(CappedText(text ? text->Value() : u"Text"));
  ExpandLines();
  TIniColor white{255, 255, 255, 255};
  if (IsButtonText())
    if (TButtonProducer *theme = static_cast<TKelButton *>(Parent)->Producer()) {
      uint32_t c = theme->TextColor();
      // The theme colour is read as 0xRRGGBB: bits 16–23 are red, 8–15 green, 0–7 blue.
      white = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255};
    }
  TextColor = FromIni(s.ReadColor(u"TextColor", white));
  TIniColor own{TextColor.r, TextColor.g, TextColor.b, 255};
  TextColorHover = FromIni(s.ReadColor(u"TextColorHover", own));
  TextColorClick = FromIni(s.ReadColor(u"TextColorClick", own));
  FontName = s.ReadString(u"FontName", kDefaultFontName);
  if (FontName.empty()) FontName = kDefaultFontName;
  FontStyle = 0;
  std::vector<UString> words;
  s.ReadStringList(u"FontStyle", words);
  static const std::pair<const char16_t *, uint8_t> kWords[] = {
      {u"Bold", kFontBold}, {u"Italic", kFontItalic}, {u"Underline", kFontUnderline}, {u"StrikeOut", kFontStrikeOut}};
  // Only the first four words count. Matching is exact, and a repeated word only sets the same bit
  // again.
  for (size_t i = 0; i < words.size() && i < 4; ++i)
    for (auto [word, bit] : kWords)
      if (words[i] == word) FontStyle |= bit;
  // Any case is accepted; a missing or unknown choice gives index 1, centre.
  TextAlign = static_cast<uint8_t>(s.ReadChoiceAnyCase(u"TextAlign", {u"Left", u"Center", u"Right"}, 1));
  LineSpacing = s.ReadInteger(u"LineSpacing", 0);
  // Below -200 the lines would run upward and the height turn negative.
  if (LineSpacing < -200 || LineSpacing > 100000) LineSpacing = 0;
  Rasterize = s.ReadBool(u"Rasterize", false);
  RasterizedGUID = s.ReadString(u"RasterizedGUID");
  TIniPoint box = s.ReadPoint(u"BlackBoxSize", {0, 0});
  // Both sides must be positive: (200, 0) gives no box, and the size then comes from measuring.
  fBlackBox = box.x > 0 && box.y > 0;
  Size = fBlackBox ? TIntSize{box.x, box.y} : TIntSize{};
  double sx = s.ReadFloat(u"ShiftX", 0), sy = s.ReadFloat(u"ShiftY", 0);
  ShiftX = std::isfinite(sx) ? static_cast<float>(std::clamp(sx, -1e6, 1e6)) : 0;
  ShiftY = std::isfinite(sy) ? static_cast<float>(std::clamp(sy, -1e6, 1e6)) : 0;
  // When this text is the comment, every other text on the slide loses that mark.
  if (IsComment)
    if (TKelSlide *slide = GetSlide())
      slide->ForEach([this](TKelObject &o) {
        if (auto *t = dynamic_cast<TKelText *>(&o); t && t != this) t->IsComment = false;
      });
  // The base keys are read first; Antialiased is then forced off, and the text is measured and
  // named again.
  TKelImage::ReadKeys(s);
  Antialiased = false;
  fMeasured = false;
  fNameStale = true;
}

TBgr TKelText::LookColor(uint8_t look) const {
  return look == kLookHover ? TextColorHover : look == kLookPressed ? TextColorClick : TextColor;
}

void TKelText::SetLookState(uint8_t look) {
  // An out-of-range look counts as normal. Only a real change marks the object changed.
  if (look > kLookPressed) look = kLookNormal;
  if (look == LookState) return;
  LookState = look;
  MarkChanged();
}

bool TKelText::Measure() {
  TKelSlideHost *host = GetHost();
  if (!host || !host->Named) return false;
  auto text = host->Named->VectorText(FontName, FontStyle, Lines);
  if (!text) return false;
  TTextExtent e = MeasureText(*text, static_cast<float>(LineSpacing), 1.0);
  // Keeps the height from before this measurement (the new height the first time), so WantedScale
  // can follow the growth of the text.
  fPreviousH = fMeasured ? fMeasuredH : e.Height;
  fMeasuredW = e.Width;
  fMeasuredH = e.Height;
  fMeasured = true;
  return true;
}

// Macros are refreshed first so the lines are measured as they are shown. With no BlackBoxSize the
// size is the measured extent rounded up: 120.3 × 40 gives 121 × 40.
void TKelText::Update(bool recursive) {
  RefreshMacros();
  if (!Rasterize && !fMeasured && Measure() && !fBlackBox)
    Size = {static_cast<int32_t>(std::ceil(fMeasuredW)), static_cast<int32_t>(std::ceil(fMeasuredH))};
  TKelImage::Update(recursive);
}

double TKelText::WantedScale() const {
  const double w = fMeasuredW, h = fMeasuredH;
  // Also catches NaN sides.
  if (!(h > 0) || !(w > 0)) return 0;
  double s;
  if (auto *button = dynamic_cast<const TKelButton *>(Parent); button && IsButtonText())
    s = KeyPoints.Current().ScaleY * LargestScale(*button) * button->NeedHeight / 10000 / h;
  else
    s = LargestScale(*this) * (fPreviousH > 0 ? h / fPreviousH : 1) * NeedHeight / 100 / h;
  // Nothing known about the size on the screen yet: the outline size.
  if (!(s > 0) || !std::isfinite(s)) s = 1;
  s = std::min(s, 1e6);
  while (s * h > kMaxTextSide || s * w > kMaxTextSide || w * h * s * s > kMaxTextPixels) s /= 2;
  return s;
}

// Nothing is built while the slide is resolving. The picture is white, so one picture serves every
// look.
void TKelText::LoadImage() {
  if (Rasterize) {
    TKelImage::LoadImage();
    return;
  }
  TKelSlideHost *host = GetHost();
  TKelSlide *slide = GetSlide();
  // The scale needs the finished resolution rule: the rule's own updates wait.
  if (!host || (slide && slide->Resolving())) return;
  if (!fMeasured && !Measure()) return;
  const double s = WantedScale();
  if (!(s > 0)) return;
  // Every frame asks: the name is only made again when something it holds changed.
  if (fImage && !fNameStale && s == fScale) return;
  TTextPictureName n;
  n.FontName = FontName;
  n.Scale = s;
  n.OffsetX = ShiftX;
  n.OffsetY = ShiftY;
  n.Style = FontStyle;
  n.Align = TextAlign;
  n.LineSpacing = LineSpacing;
  n.Color = 0xFFFFFFFFu; // white: the look's colour tints it when drawn
  n.Lines = Lines;
  UString name = n.Format();
  fNameStale = false;
  // Only the staleness was cleared: the same picture is already shown.
  if (name == fPictureName && fImage) return;
  fScale = s;
  SetPicture(host->Picture(name), name);
}

// The picture, rendered at some scale, is drawn at the object's size: a black box keeps its size,
// a rasterized picture gives its pixel size, and a vector text gives its measured outline size.
void TKelText::ComputeGeometry() {
  const TImage *picture = Picture();
  if (!picture) return;
  fGeometry = {};
  fGeometry.Source = {0, 0, static_cast<float>(picture->Width()), static_cast<float>(picture->Height())};
  if (!fBlackBox) {
    if (Rasterize)
      Size = {picture->Width(), picture->Height()};
    else if (fMeasured)
      Size = {static_cast<int32_t>(std::ceil(fMeasuredW)), static_cast<int32_t>(std::ceil(fMeasuredH))};
  }
  fGeometry.Width = Size.w;
  fGeometry.Height = Size.h;
  fGeometry.DrawnWidth = static_cast<float>(Size.w);
  fGeometry.DrawnHeight = static_cast<float>(Size.h);
}

// A rendered text is made at the size it is shown, so it uses mip level 0.
int TKelText::MipLevel() const { return Rasterize ? TKelImage::MipLevel() : 0; }

TImageDrawParams TKelText::GetDrawParams() const {
  TImageDrawParams p = TKelImage::GetDrawParams();
  p.Antialias = false;
  p.UseTint = true;
  // The white picture takes the look's colour at full alpha.
  p.Tint = Argb(LookColor(LookState), 255);
  p.ColorCorrection = 0;
  p.HasSource = false;
  return p;
}

// A button's text is also scaled by the button's TxtOpacity percent: 0.8 with 50 gives 0.4.
float TKelText::GetImageOpacity() const {
  float o = GetOpacity();
  if (auto *button = dynamic_cast<const TKelButton *>(Parent); button && IsButtonText())
    o = static_cast<float>(o * button->TxtOpacity / 100);
  return o;
}

// The divisor is the effective line count: 3 lines at spacing 100 give 3 + 2 × 0.5 = 4. Shadow
// size and reference follow the height of one line.
TKelImage::TShadowSetup TKelText::ShadowSetup(const TImage &picture, int level) const {
  TShadowSetup s = WholePictureShadow(picture, level);
  const int32_t lh = s.Params.SourceRect.Bottom;
  // An empty line list counts as one line.
  const double lines = static_cast<double>(std::max<size_t>(Lines.size(), 1));
  const double divisor = std::max(lines + (lines - 1) * LineSpacing / 200, 1e-3);
  s.SizeFactor = static_cast<float>(lh / divisor / 400 * 1.1);
  s.SizeRef = static_cast<float>(std::lrint(3 * Size.h / divisor));
  // The picture is stretched over the object: one picture pixel covers this many.
  s.AxisScaleX = picture.Width() > 0 ? static_cast<float>(Size.w) / picture.Width() : 1;
  s.AxisScaleY = picture.Height() > 0 ? static_cast<float>(Size.h) / picture.Height() : 1;
  return s;
}

} // namespace kel
