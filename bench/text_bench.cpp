// Project-text loading and lookups on a generated 5 000-slide show (about 20 MB).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/stream.h"
#include "text/ini_file.h"

namespace {

// 5 000 slides of 15 objects each, 75 000 objects in all.
constexpr int kSlides = 5000;

const std::string &ShowText() {
  // Built once on first use, with a byte-order mark and CRLF line endings, and shared by every
  // benchmark below.
  static const std::string text = [] {
    std::string t = "\xEF\xBB\xBF[Main]\r\nKelVersion=7.0\r\nopt_slidescount=5000\r\nopt_repeat=repeat\r\n";
    for (int i = 1; i <= kSlides; ++i) {
      std::string n = std::to_string(i);
      // time is 3000 + (i % 7) * 100, so it runs from 3000 to 3600. For example, slide 10 gives 3
      // * 100, so time=3300.
      t += "\r\n[slide" + n + "]\r\ntime=" + std::to_string(3000 + i % 7 * 100) +
           "\r\npicture=C:\\Shows\\Holiday\\media\\IMG_" + n + ".jpg\r\nUsePersonal=1\r\nPers_Effect=1\r\n";
      for (int o = 0; o < 15; ++o) {
        std::string on = std::to_string(o);
        // Left is the object number followed by "0.5", giving 00.5, 10.5, up to 140.5.
        t += "object obj" + on + ":Image\r\n"
             "  Left=" + on + "0.5\r\n  Top=20\r\n  Width=30\r\n  Height=40\r\n  Color=255,128,0\r\n"
             "  Text=Caption for object " + on + " on slide " + n + " with some words in it\r\n"
             "  ShadowEnable=1\r\n  Opacity=100\r\n"
             "  object kp:keypoint\r\n    Time=0\r\n    Zoom=100\r\n    PanX=0,0\r\n  end\r\n"
             "end\r\n";
      }
    }
    return t;
  }();
  return text;
}

void BM_LoadShowText(benchmark::State &state) {
  const std::string &text = ShowText();
  for (auto _ : state) {
    kel::TMemoryViewStream stream(text.data(), static_cast<int64_t>(text.size()));
    auto ini = std::make_unique<kel::TIniFile>();
    bool ok = ini->LoadFromStream(stream);
    benchmark::DoNotOptimize(ok);
    // Freeing the tree is measured on its own below.
    state.PauseTiming();
    // Timing is paused here so that the freeing of the tree is left out of this benchmark.
    ini.reset();
    state.ResumeTiming();
  }
  // Bytes processed is the iterations times the text size, which yields the parse throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadShowText)->Unit(benchmark::kMillisecond);

void BM_FreeShowText(benchmark::State &state) {
  const std::string &text = ShowText();
  for (auto _ : state) {
    // The stream setup and the whole load are outside the timer; only the reset that follows is
    // measured.
    state.PauseTiming();
    kel::TMemoryViewStream stream(text.data(), static_cast<int64_t>(text.size()));
    auto ini = std::make_unique<kel::TIniFile>();
    ini->LoadFromStream(stream);
    state.ResumeTiming();
    ini.reset();
  }
}
BENCHMARK(BM_FreeShowText)->Unit(benchmark::kMillisecond);

// Reads the keys of every slide and of its objects: the cost per lookup must not grow
// with the number of sections.
void BM_ReadEverySlide(benchmark::State &state) {
  const std::string &text = ShowText();
  kel::TMemoryViewStream stream(text.data(), static_cast<int64_t>(text.size()));
  kel::TIniFile ini;
  ini.LoadFromStream(stream);
  std::vector<std::u16string> names;
  // These names match the generated "[slideN]" headers, so FindSection below finds a section for
  // every one.
  for (int i = 1; i <= kSlides; ++i) names.push_back(u"slide" + kel::FromUtf8(std::to_string(i)));
  // lookups adds up over all iterations, and the rate counter divides it by the elapsed time. Each
  // slide counts 4 lookups and each object 2.
  int64_t lookups = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto &name : names) {
      const kel::TIniSection *s = ini.FindSection(name);
      sum += s->ReadInteger(u"time", 0) + s->ReadBool(u"UsePersonal", false) + s->ReadString(u"picture").size();
      lookups += 4;
      for (auto *o = s->FirstObject(); o; o = o->NextSibling()) {
        sum += static_cast<int64_t>(o->ReadFloat(u"left", 0)) + o->ReadInteger(u"Opacity", 0);
        lookups += 2;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEverySlide)->Unit(benchmark::kMillisecond);

// The same single lookup in a small and in the large text.
void BM_LookupSmallText(benchmark::State &state) {
  kel::TMemoryStream stream(std::string("[Main]\r\nopt_slidescount=3\r\n[slide2]\r\ntime=5\r\n"));
  kel::TIniFile ini;
  ini.LoadFromStream(stream);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadInteger(u"slide2", u"time", 0));
}
BENCHMARK(BM_LookupSmallText);

// slide2500 lies midway through the 5 000 sections, and the key is the same as in the small text.
void BM_LookupLargeText(benchmark::State &state) {
  const std::string &text = ShowText();
  kel::TMemoryViewStream stream(text.data(), static_cast<int64_t>(text.size()));
  kel::TIniFile ini;
  ini.LoadFromStream(stream);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadInteger(u"slide2500", u"time", 0));
}
BENCHMARK(BM_LookupLargeText);

} // namespace

BENCHMARK_MAIN();
