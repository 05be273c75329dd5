// Shared by the navigation skin fuzzers: the skin text read as the panel reads it, every
// picture the skin names answered by one striped picture (names beginning "missing" by
// none), and the bar driven through its operations and a grid of pointer events.
#include "ui_skin_fuzz_common.h"

#include "core/exceptions.h"
#include "core/stream.h"
#include "text/ini_file.h"

namespace kel::fuzz {

namespace {
std::unique_ptr<TSysBitmap> Picture(const UString &name) {
  if (name.find(u"missing") != UString::npos) return nullptr;
  auto b = CreateSysBitmap(48, 32, pf::A8R8G8B8());
  for (int32_t x = 0; x < 48; x += 8) b->FillRect({x, 0, x + 4, 32}, 0x80000000u | (0x10203u * static_cast<uint32_t>(x)));
  b->FillRect({0, 28, 48, 32}, 0xFFFFFFFFu);
  return b;
}
} // namespace

void DriveSkin(const uint8_t *data, size_t size, bool video) {
  if (size > (1 << 16)) return;
  TMemoryViewStream in(data, static_cast<int64_t>(size));
  TIniFile skin;
  skin.LoadFromStream(in);
  std::unique_ptr<TCustomNavBar> bar = CreateNavBar(video ? u"video" : u"");
  bool playing = true;
  bar->OnLoadPicture = Picture;
  bar->OnIsPlaying = [&playing](TCustomNavBar &) { return playing; };
  bar->OnGetDuration = [](TCustomNavBar &) { return 3600000.0; };
  bar->OnInExitZone = [] { return false; };
  bar->ShowBackground = true;
  bar->Hue = 30;
  try {
    bar->Load(skin, u"skin/");
    bar->SetWidth(640);
    bar->SetScale(1);
    std::vector<int32_t> all;
    for (size_t i = 0; i < bar->Actions().size(); ++i) all.push_back(static_cast<int32_t>(i));
    bar->SetButtons(all);
    bar->ShowTime(0);
    bar->ShowVolume(0.5f);
    const TSysBitmap *p = bar->Picture();
    const int32_t w = p ? p->Width() : 64, h = p ? p->Height() : 16;
    for (int32_t y = -1; y <= h; y += std::max(1, h / 5))
      for (int32_t x = -1; x <= w; x += std::max(1, w / 17)) {
        bar->HandleMouse(0, 0, 0, x, y);
        bar->HandleMouse(1, 16, 1, x, y);
        bar->HandleMouse(0, 16, 0, x + 7, y);
        bar->HandleMouse(1, 0, 2, x + 7, y);
      }
    playing = false;
    bar->ShowTime(4000000);
    bar->SetHeight(7);
  } catch (const EAssertion &) {
    // Malformed fields the skin format rules out: the panel shows no bar.
  }
}

} // namespace kel::fuzz
