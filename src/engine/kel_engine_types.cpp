/*
 * Connects an engine to the application's event queue. The handler registered in the constructor
 * runs on the user-interface thread and receives every event that PostToApplication sends under
 * the same id. It turns each event back into the engine's hooks.
 */
#include "engine/kel_engine_types.h"

#include "core/exceptions.h"
#include "engine/application.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"

namespace kel {

TOpenParams::~TOpenParams() = default;

TCustomKelEngine::TCustomKelEngine(TApplication *application) : fApplication(application) {
  KEL_ASSERT(application != nullptr);
  fEventId = fApplication->RegisterHandler([this](TEventData &data) { HandleApplicationEvent(data); });
}

TCustomKelEngine::~TCustomKelEngine() { fApplication->UnregisterHandler(fEventId); }

void TCustomKelEngine::PostToApplication(std::unique_ptr<TKelEventData> event) {
  fApplication->Post(fEventId, std::move(event));
}

void TCustomKelEngine::HandleApplicationEvent(TEventData &data) {
  auto *event = dynamic_cast<TKelEventData *>(&data);
  if (!event) return;
  if (event->Kind == kKindFirstFrame && OnFirstFrame) OnFirstFrame();
  // Values hold the request number, position, total and finished flag in that order; with the
  // counter at 5, a report numbered 4 is dropped.
  if (event->Kind == kKindPosition) {
    // A report that belongs to an earlier open or seek would move the position back.
    if (event->Value(0) == fRequestCounter.load() && OnPosition)
      OnPosition(event->Value(1), event->Value(3) != 0, event->Value(2));
    return;
  }
  if (OnEvent) OnEvent(*event);
}

} // namespace kel
