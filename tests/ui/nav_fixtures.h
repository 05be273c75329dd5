// Skins and pictures the navigation tests make for themselves: solid or striped
// "A8R8G8B8" pictures kept by name, and the texts of a classic and a video-style skin.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/stream.h"
#include "image/sys_bitmap.h"
#include "text/ini_file.h"
#include "ui/bmp_cache.h"

namespace kel::test {

inline uint32_t PixelAt(const TSysBitmap &b, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, b.ScanLine(y) + x * 4, 4);
  return v;
}

inline std::unique_ptr<TSysBitmap> Solid(int32_t w, int32_t h, uint32_t color) {
  auto b = CreateSysBitmap(w, h, pf::A8R8G8B8());
  b->FillRect({0, 0, w, h}, color);
  return b;
}

inline std::unique_ptr<TSysBitmap> Copy(const TSysBitmap &b) {
  auto c = CreateSysBitmap(b.Width(), b.Height(), pf::A8R8G8B8());
  c->Draw({0, 0, b.Width(), b.Height()}, b, {0, 0});
  return c;
}

// Vertical stripes: stripe i (of `width` pixels) in colours[i].
inline std::unique_ptr<TSysBitmap> Stripes(int32_t width, int32_t h, std::initializer_list<uint32_t> colours) {
  auto b = CreateSysBitmap(width * static_cast<int32_t>(colours.size()), h, pf::A8R8G8B8());
  int32_t i = 0;
  for (uint32_t c : colours) {
    b->FillRect({i * width, 0, (i + 1) * width, h}, c);
    ++i;
  }
  return b;
}

inline std::unique_ptr<TIniFile> Skin(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream stream("\xEF\xBB\xBF" + text);
  ini->LoadFromStream(stream);
  return ini;
}

// Pictures by name (names as the bar asks for them: folder + value).
struct TPictureShelf {
  std::map<UString, std::unique_ptr<TSysBitmap>> pictures;
  int loads = 0;
  TNavPictureLoader Loader() {
    return [this](const UString &name) -> std::unique_ptr<TSysBitmap> {
      ++loads;
      auto it = pictures.find(name);
      return it == pictures.end() ? nullptr : Copy(*it->second);
    };
  }
};

inline constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kGrey = 0xFF808080u,
                          kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kCellA = 0xFF102030u, kCellB = 0xFF405060u,
                          kCellC = 0xFF708090u, kBackN = 0xFF200000u, kBackH = 0xFF002000u, kBackP = 0xFF000020u,
                          kYellow = 0xFFFFFF00u;

// A classic skin: three cells in a row, the middle one holding the buttons; three offered
// actions (home, pause with a play look, forward) and one section the bar does not know.
inline std::string ClassicSkinText(const std::string &extra = "") {
  std::string action = "BtnTextureNormalBounds=0,0,16,16\nflnm_BtnTextureNormal=fore.png\n"
                       "BtnTextureHoverBounds=16,0,16,16\nBtnTexturePressedBounds=32,0,16,16\n"
                       "BtnTextureDisabledBounds=48,0,16,16\n"
                       "BgTextureNormalBounds=0,0,20,24\nflnm_BgTextureNormal=back.png\n"
                       "BgTextureHoverBounds=20,0,20,24\nBgTexturePressedBounds=40,0,20,24\n"
                       "BgTextureDisabledBounds=0,0,20,24\n";
  return "[Common]\nColsCount=3\nRowsCount=1\nRecommendedScale=8\n"
         "[CellWithObjects]\nCell=2,1\nLeftOffset=4\nTopOffset=3\nRightOffset=5\nBottomOffset=2\n"
         "[Cell(1:1)]\nBounds=0,0,10,30\nflnm_Texture=cells.png\n"
         "[Cell(2:1)]\nTextureType=Repeat\nBounds=10,0,4,30\nflnm_Texture=cells.png\n"
         "[Cell(3:1)]\nBounds=14,0,12,30\nflnm_Texture=cells.png\n"
         "[Objects]\nCount=3\n[Object1]\nSpace=2\nShiftPressed=1\n[Object2]\nSpace=3\n[Object3]\n"
         "[Action-Home]\nActionType=home\n" + action +
         "[Action-Pause]\nActionType=pause\nflnm_BtnTextureNormalPlay=play.png\n" + action +
         "[Action-Bogus]\n" + action + "[Action-Forward]\nActionType=forward\n" + action + extra;
}

inline void ClassicPictures(TPictureShelf &shelf, const UString &folder = u"skin/") {
  auto cells = CreateSysBitmap(26, 30, pf::A8R8G8B8());
  cells->FillRect({0, 0, 10, 30}, kCellA);
  cells->FillRect({10, 0, 14, 30}, kCellB);
  cells->FillRect({14, 0, 26, 30}, kCellC);
  shelf.pictures[folder + u"cells.png"] = std::move(cells);
  shelf.pictures[folder + u"fore.png"] = Stripes(16, 16, {kRed, kGreen, kBlue, kGrey});
  shelf.pictures[folder + u"play.png"] = Stripes(16, 16, {kYellow, kYellow, kYellow, kYellow});
  shelf.pictures[folder + u"back.png"] = Stripes(20, 24, {kBackN, kBackH, kBackP});
}

// A video-style skin: 40-pixel bar, 30 × 30 buttons, 10 × 16 digits, a 6-pixel track, a
// 10 × 20 thumb and a 60-pixel volume slider.
inline std::string VideoSkinText(const std::string &positions = "") {
  return "[Common]\nVideoStyle=1\nDefaultScale=10\nBgLeft=4\nBgRight=4\nflnm_back=back.png\n"
         "[Pixel positions]\nBarSize=800,40\nTrackHeight=6\nBtnSize=30,30\nDigitSize=10,16\n"
         "VolumeControlLength=60\nLeftSpace=5\nButtonsTrackSpace=7\nTrackDigitsSpace=3\n"
         "DigitsSoundBtnSpace=4\nSoundBtnTrackSpace=6\nRightSpace=8\n" +
         positions +
         "[Trackbar]\nTrackLineLeft=2\nTrackLineRight=2\nflnm_Line=line.png\nflnm_Polzun=thumb.png\n"
         "[Buttons]\nflnm_Normal=normal.png\nflnm_Hover=hover.png\nflnm_Click=click.png\n";
}

inline void VideoPictures(TPictureShelf &shelf, const UString &folder = u"video/") {
  shelf.pictures[folder + u"back.png"] = Solid(16, 40, 0xFF101010u);
  shelf.pictures[folder + u"line.png"] = Solid(8, 6, kGrey);
  shelf.pictures[folder + u"thumb.png"] = Solid(10, 20, kWhite);
  // Seven cells: play, pause, sound on, sound off, backward, forward, exit.
  const std::initializer_list<uint32_t> cells = {0xFF010000u, 0xFF020000u, 0xFF030000u, 0xFF040000u,
                                                 0xFF050000u, 0xFF060000u, 0xFF070000u};
  shelf.pictures[folder + u"normal.png"] = Stripes(30, 30, cells);
  shelf.pictures[folder + u"hover.png"] = Stripes(30, 30, {0xFF000100u, 0xFF000200u, 0xFF000300u, 0xFF000400u,
                                                            0xFF000500u, 0xFF000600u, 0xFF000700u});
  shelf.pictures[folder + u"click.png"] = Stripes(30, 30, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u,
                                                            0xFF000005u, 0xFF000006u, 0xFF000007u});
}

} // namespace kel::test
