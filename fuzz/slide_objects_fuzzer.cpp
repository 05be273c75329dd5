// Any project text as slides: every slide of the show (up to a few) built with its
// objects, set to a few times and updated, then pointed at; no drawing. Pictures are
// missing (the show has no files) and come out as small placeholders; texts are outlined
// with the system's fonts.
#include <cstddef>
#include <cstdint>

#include "compose/slide_producer.h"
#include "core/random.h"
#include "core/stream.h"
#include "image/pixel_format.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"
#include "show/image_handle.h"

namespace {

class TNoFiles : public kel::TFileSource {
protected:
  std::unique_ptr<kel::TStream> DoOpen(kel::UStringView) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 15)) return 0;
  kel::RandomSeed(1);
  static const bool placeholders = [] {
    kel::SetPlaceholderMaker([](const kel::TPlaceholderText &) {
      auto bitmap = std::make_unique<kel::TDirectBitmap>(8, 8, kel::pf::A8R8G8B8());
      bitmap->FillRect({0, 0, 8, 8}, 0xFF0000FFu);
      kel::TRef<kel::TImage> image = kel::WrapBitmapAsImage(std::move(bitmap));
      return kel::TRef<kel::TBitmapStore>(image->Store());
    });
    return true;
  }();
  (void)placeholders;
  kel::TMemoryViewStream in(data, static_cast<int64_t>(size));
  auto *ini = new kel::TIniFile;
  ini->LoadFromStream(in);
  kel::TFileAccessor accessor(kel::MakeRef<TNoFiles>());
  try {
    kel::TKelSource model(&accessor, true, ini, "/opt/kelviewer");
    if (model.SlideCount <= 0) return 0;
    kel::TSlideProducer producer(&model);
    producer.SetOutput({320, 240}, kel::TSizeMode::Fit, 100, 100);
    producer.Timing = kel::MakeRef<kel::TTiming>();
    for (int32_t position = 0; position < model.SlideCount && position < 4; ++position) {
      auto slide = producer.CreateSlide(position, 0);
      if (!slide) continue;
      const double start = slide->Timing.Start;
      for (double dt : {0.0, 250.0, 1000.0, 7777.0}) {
        slide->SetTimeAndUpdate(start + dt);
        for (auto [x, y] : {std::pair{160.0f, 120.0f}, {1.0f, 1.0f}, {300.0f, 200.0f}})
          for (auto kind : {kel::TPointerKind::Move, kel::TPointerKind::Press, kel::TPointerKind::Release}) {
            kel::TKelActionInfo action;
            slide->PointerEvent(0, x, y, kind, 1, action);
          }
      }
      slide->ReleaseResources();
    }
  } catch (const kel::EIncorrectTime &) {
  } catch (const kel::EZeroSizePresentation &) {
  }
  return 0;
}
