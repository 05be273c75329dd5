/*
 * Runs the slide cache on a thread of its own. Each step updates the cache with the shared
 * timing's time, then waits up to 10 ms. Every change of the cache's container list is posted to
 * TargetInbox, or dropped while none is set.
 */
#include "engine/kel_slide_loader.h"

#include "core/exceptions.h"
#include "engine/kel_engine_types.h"

namespace kel {

TKelSlideLoader::TKelSlideLoader(TKelSource *model, int32_t depth, bool ownsModel, TIntSize screen)
    : fModel(model), fOwnsModel(ownsModel) {
  KEL_ASSERT(model != nullptr);
  fClock = MakeRef<TTiming>();
  auto producer = std::make_unique<TSlideProducer>(model, false);
  producer->Timing = fClock;
  fCache = std::make_unique<TSlideCache>(producer.release(), depth, true);
  fCache->OnListChanged = [this](const std::vector<TDrawContainer *> &list) { ListChanged(list); };
  Params = ReadSlideShowParams(*model->Storage, screen.w, screen.h);
  OutputSize = {Params.OutputWidth, Params.OutputHeight};
}

TKelSlideLoader::~TKelSlideLoader() {
  // The thread stops before the cache goes, and the cache goes before a model it may still use is
  // deleted.
  Stop();
  fCache.reset();
  if (fOwnsModel) delete fModel;
}

void TKelSlideLoader::SetOutput(bool cover) {
  Producer().SetOutput(OutputSize, cover ? TSizeMode::Cover : TSizeMode::Fit, 100, 100);
}

void TKelSlideLoader::MainLoop() {
  fCache->Update(fClock->GetTime());
  // Sleeps 10 ms, or less when the loader is asked to end.
  Inbox().WaitForItems(std::chrono::milliseconds(10));
}

void TKelSlideLoader::ListChanged(const std::vector<TDrawContainer *> &containers) {
  if (!TargetInbox) return;
  TSlideData data;
  data.Containers = containers;
  // data lives on this stack, which works only because the post waits for the engine to handle it.
  TargetInbox->PostAndWait(EventId, &data);
}

} // namespace kel
