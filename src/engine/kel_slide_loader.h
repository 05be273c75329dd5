// The slide loader: a worker thread that keeps the slide cache up to date with the show
// clock (every 10 ms) and hands the prepared containers to the engine. The hand-over is a
// post-and-wait into the engine's inbox, so the engine has replaced its held list before
// the cache frees a container it removed.
#pragma once

#include <memory>

#include "compose/slide_producer.h"
#include "core/kel_thread.h"
#include "engine/slide_show_params.h"

namespace kel {

class TKelSlideLoader : public TKelThread {
public:
  // Fails "Assertion failure" without a model. The window parameters come from the
  // model's project text; `screen` is the primary screen's size.
  TKelSlideLoader(TKelSource *model, int32_t depth, bool ownsModel, TIntSize screen);
  ~TKelSlideLoader() override;

  int32_t WindowMode() const { return Params.WindowMode(); }
  // The producer's output: OutputSize, fit (or cover), full size.
  void SetOutput(bool cover);

  TSlideCache &Cache() { return *fCache; }
  TSlideProducer &Producer() { return fCache->Producer(); }
  TKelSource *Model() const { return fModel; }
  TTiming &Clock() { return *fClock; }

  TSlideShowParams Params;
  TIntSize OutputSize;
  // Where the container list goes (the engine's inbox) and under which event id.
  TThreadEventList *TargetInbox = nullptr;
  int32_t EventId = 101;

protected:
  void MainLoop() override;

private:
  void ListChanged(const std::vector<TDrawContainer *> &containers);
  TKelSource *fModel;
  bool fOwnsModel;
  TRef<TTiming> fClock;
  std::unique_ptr<TSlideCache> fCache;
};

} // namespace kel
