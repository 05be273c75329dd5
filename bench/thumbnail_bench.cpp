// A file manager's thumbnail of a show: `kelshow thumbnail` without the process start. A
// 10-slide show of photos (12-megapixel JPEGs, 4000 × 3000, beside a project text on disk)
// is opened, its first slide drawn offscreen at 256 pixels after its transition (Mesa's
// software driver) and encoded as PNG, once per iteration. Goal: at most 500 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/show_thumbnail.h"
#include "image/bitmap.h"
#include "image/png_writer.h"
#include "image_fixtures.h"
#include "model/kel_source.h"
#include "show/kel_show_locator.h"

namespace {

using namespace kel;

// A folder holding the show: Project.kel and p1.jpg … p10.jpg, each photo its own gradient.
struct TPhotoShow {
  std::filesystem::path folder;
  TPhotoShow() {
    folder = std::filesystem::temp_directory_path() / ("kel_thumbnail_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    constexpr int kW = 4000, kH = 3000;
    std::string text = "[Main]\nopt_slidescount=10\nopt_scr_width=1920\nopt_scr_height=1080\nopt_repeat=close\n";
    for (int i = 1; i <= 10; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 5000) + "\n";
    for (int i = 1; i <= 10; ++i) {
      text += "[Slide" + std::to_string(i) + "]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=9\nEffect_Type=1\n"
              "EffectTime=1000\nobject photo:MainImage\n  ImageName=p" + std::to_string(i) + ".jpg\nend\n";
      test::TBytes rgb(static_cast<size_t>(kW) * kH * 3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t *p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
          p[0] = static_cast<uint8_t>(x * 255 / kW + i * 20);
          p[1] = static_cast<uint8_t>(y * 255 / kH);
          p[2] = static_cast<uint8_t>((x ^ y) + i);
        }
      const test::TBytes jpeg = test::EncodeJpeg(kW, kH, rgb, false, 90);
      std::ofstream(folder / ("p" + std::to_string(i) + ".jpg"), std::ios::binary)
          .write(reinterpret_cast<const char *>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    std::ofstream(folder / "Project.kel") << text;
  }
  ~TPhotoShow() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void BM_ThumbnailOfPhotoShow(benchmark::State &state) {
  static TPhotoShow show;
  const std::string project = (show.folder / "Project.kel").string();
  size_t bytes = 0;
  for (auto _ : state) {
    auto locator = OpenProjectShow(project, false);
    if (!locator || !locator->ProjectText()) {
      state.SkipWithError("the show does not open");
      return;
    }
    TKelSource model(&locator->Accessor(), false, locator->ProjectText());
    std::string error;
    auto picture = TShowThumbnail::Draw(model, TShowThumbnail::kDefaultSide, error);
    std::vector<uint8_t> png;
    if (!picture || !EncodePng(*picture, png)) {
      state.SkipWithError(("no thumbnail: " + error).c_str());
      return;
    }
    bytes = png.size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ThumbnailOfPhotoShow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
