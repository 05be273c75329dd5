// A whole show from any source, opened the way the player opens it: the container, its
// directory and entries, the project text inside it, the show model with its time line,
// and the first slides built from their objects with their pictures, texts and sounds'
// names read from the container's own entries; set to a few times and pointed at. No
// drawing. The size cap keeps one input's work small.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "compose/slide_producer.h"
#include "core/random.h"
#include "core/stream.h"
#include "model/kel_source.h"
#include "show/kel_show_locator.h"

namespace {

std::string ScratchPath() {
  static const std::string path = "/tmp/kel_show_open_fuzz_" + std::to_string(::getpid()) + ".KlShow";
  return path;
}

void PlayFirstSlides(kel::TKelShowLocator &show) {
  kel::TIniFile *text = show.ProjectText();
  if (!text) return;
  try {
    kel::TKelSource model(&show.Accessor(), false, text, "/opt/kelviewer");
    for (double t : {-1.0, 0.0, 1500.0, 1e9}) model.FindSlide(t);
    if (model.SlideCount <= 0) return;
    kel::TSlideProducer producer(&model);
    producer.SetOutput({160, 120}, kel::TSizeMode::Fit, 100, 100);
    producer.Timing = kel::MakeRef<kel::TTiming>();
    for (int32_t position = 0; position < model.SlideCount && position < 3; ++position) {
      auto slide = producer.CreateSlide(position, 0);
      if (!slide) continue;
      for (double dt : {0.0, 500.0, 5000.0}) {
        slide->SetTimeAndUpdate(slide->Timing.Start + dt);
        kel::TKelActionInfo action;
        slide->PointerEvent(0, 80.0f, 60.0f, kel::TPointerKind::Press, 1, action);
      }
      slide->ReleaseResources();
    }
  } catch (const kel::EIncorrectTime &) {
  } catch (const kel::EZeroSizePresentation &) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 18)) return 0;
  kel::RandomSeed(1);
  const std::string path = ScratchPath();
  if (!kel::WriteFileBytes(path, data, size)) return 0;
  std::string error;
  if (auto show = kel::OpenPackedShow(path, false, error)) PlayFirstSlides(*show);
  ::unlink(path.c_str());
  return 0;
}
