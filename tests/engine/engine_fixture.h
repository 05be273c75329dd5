// A show engine driven step by step: a clock the test moves, a draw controller that
// records frames (or draws offscreen), and the user-interface queue read by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compose/root_item.h"
#include "core/stream.h"
#include "engine/application.h"
#include "engine/kel_engine.h"
#include "model/model_test_util.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "text/ini_file.h"

namespace kel::test {

inline std::unique_ptr<TIniFile> ProjectText(const std::string &text) { return Project(text); }

inline std::unique_ptr<TFileAccessor> MemoryAccessor() {
  return std::make_unique<TFileAccessor>(MakeRef<TMappedFileSource>());
}

// Counts frames and keeps what the last one held; never draws pixels.
class TRecordingController : public IDrawController {
public:
  class TNoDrawer : public TDeviceDrawer {
  public:
    void BeginDraw() override {}
    void EndDraw() override {}
    bool Present() override { return true; }
    bool IsReady() override { return true; }
  };
  void InitDrawer() override { ++Inits; }
  TIntSize ClientSize() override { return Client; }
  int GetState() override { return State; }
  bool DrawRoot(TRootItem &root) override {
    ++Frames;
    Drawer_.DrawItem(root); // drawing clears the items' changed flags
    LastItems = root.Items().size();
    LastSlide = root.Items().empty() ? nullptr : dynamic_cast<TKelSlide *>(root.Items().front());
    LastStart = LastSlide ? LastSlide->Timing.Start : -1;
    return true;
  }
  std::unique_ptr<TBitmap> Capture(TRootItem &) override { return nullptr; }
  TDeviceDrawer *Drawer() override { return &Drawer_; }

  TIntSize Client{640, 480};
  int State = kStateReady | kStateActive;
  int Inits = 0, Frames = 0;
  size_t LastItems = 0;
  TKelSlide *LastSlide = nullptr;
  double LastStart = -1;
  TNoDrawer Drawer_;
};

// What the user-interface thread received.
struct TReceived {
  int firstFrames = 0;
  std::vector<std::vector<int32_t>> positions; // position, finished, total
  std::vector<TKelActionInfo> actions;
  std::vector<std::vector<int32_t>> windowModes;
  int images = 0;
};

class EngineTest : public ::testing::Test {
protected:
  // The show clock the music player stands for (ms).
  double fMusicNow = 0;

  std::unique_ptr<TKelEngine> MakeEngine(std::unique_ptr<IDrawController> controller) {
    auto engine = std::make_unique<TKelEngine>(&fApplication, std::move(controller), true);
    engine->ShowClockFactory = [this](TKelSource *model) {
      return std::make_unique<TTimerShowClock>(model, [this] { return fMusicNow; });
    };
    engine->OnFirstFrame = [this] { ++fReceived.firstFrames; };
    engine->OnPosition = [this](int32_t p, bool f, int32_t t) { fReceived.positions.push_back({p, f ? 1 : 0, t}); };
    engine->OnEvent = [this](TKelEventData &e) {
      if (e.Kind == kKindAction) {
        TKelActionInfo a{e.Value(0), e.Value(1), {}};
        if (auto *s = dynamic_cast<TStrValue *>(e.Payload.get())) a.Text = s->Text;
        fReceived.actions.push_back(a);
      } else if (e.Kind == kKindWindowMode) {
        fReceived.windowModes.push_back(e.Values);
      } else if (e.Kind == kKindImage) {
        ++fReceived.images;
        if (auto *i = dynamic_cast<TImageValue *>(e.Payload.get())) fLastImage = std::move(i->Image);
        fLastImageTag = e.Value(0);
      }
    };
    return engine;
  }

  // Steps the engine (and lets the user-interface thread handle what it posted) until
  // `done` holds; false after `limit` steps.
  template <class F> bool StepUntil(TKelEngine &engine, F done, int limit = 3000) {
    for (int i = 0; i < limit; ++i) {
      engine.Step();
      fApplication.ProcessPosted();
      if (done()) return true;
    }
    return false;
  }
  // Moves the clock in steps of `stepMs` up to `to`, stepping the engine each time.
  void PlayTo(TKelEngine &engine, double to, double stepMs = 10) {
    while (fMusicNow < to) {
      fMusicNow = std::min(to, fMusicNow + stepMs);
      engine.Step();
      fApplication.ProcessPosted();
    }
    for (int i = 0; i < 3; ++i) {
      engine.Step();
      fApplication.ProcessPosted();
    }
  }
  // Opens a show directly, as the viewer does before the thread starts, unpauses it and
  // waits until all three positions are held.
  void OpenAndWait(TKelEngine &engine, const std::string &text, int32_t position = 0) {
    engine.OpenShow(MemoryAccessor(), ProjectText(text), position);
    engine.Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
    ASSERT_TRUE(StepUntil(engine, [&] { return engine.Playing(); })) << "the show never started";
  }
  // Posts a seek as the viewer does.
  void Seek(TKelEngine &engine, int32_t ms) {
    auto r = std::make_unique<TOpenParams>();
    r->RequestNumber = engine.NextRequestNumber();
    r->Position = ms;
    engine.Inbox().Post(kEvOpen, std::move(r));
  }

  TApplication fApplication;
  TReceived fReceived;
  std::unique_ptr<TBitmap> fLastImage;
  int32_t fLastImageTag = -1;
};

} // namespace kel::test
