/*
 * Connects the desktop's media remote to the player: the constructor registers a handler with the
 * application, and the MPRIS service's callback only posts each request to it as a TRemoteEvent.
 * The handler, on the main thread, runs Perform, which turns the request into a form action or a
 * volume change and then publishes the new state. The destructor stops the service before it
 * unregisters the handler.
 */
#include "remote_control.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "model/kel_source.h"
#include "show/kel_show_locator.h"
#include "text/ini_file.h"

namespace kel {

namespace {

struct TRemoteEvent : TEventData {
  explicit TRemoteEvent(const TRemoteRequest &r) : request(r) {}
  TRemoteRequest request;
};

// Truncates into 0..INT32_MAX ms, so a seek before the start lands on 0: from 3000 ms, an offset
// of -5 s gives 0.
int32_t ClampMs(double ms) { return static_cast<int32_t>(std::clamp(ms, 0.0, 2147483647.0)); }

} // namespace

TRemoteControl::TRemoteControl(TApplication &application, TKelShowViewer &viewer, TMainForm &form)
    : fApplication(application), fViewer(viewer), fForm(form) {
  fHandler = fApplication.RegisterHandler([this](TEventData &data) {
    if (auto *event = dynamic_cast<TRemoteEvent *>(&data)) Perform(event->request);
  });
  // The bus thread only posts: the request is carried out here, between the window's events.
  fService = std::make_unique<TMprisService>("kelviewer", "KelViewer", [&application, id = fHandler](const TRemoteRequest &r) {
    application.Post(id, std::make_unique<TRemoteEvent>(r));
  });
}

TRemoteControl::~TRemoteControl() {
  fService.reset(); // no more requests after this
  fApplication.UnregisterHandler(fHandler);
}

void TRemoteControl::Perform(const TRemoteRequest &request) {
  // A show waiting at a barrier counts as paused, so Play resumes it and Pause leaves it alone.
  const bool playing = fViewer.IsPlaying() && !fViewer.WaitingAtBarrier();
  switch (request.kind) {
  case TRemoteRequest::Next: fForm.PerformAction({kActNextSlide, 0, {}}); break;
  case TRemoteRequest::Previous: fForm.PerformAction({kActPrevSlide, 0, {}}); break;
  case TRemoteRequest::PlayPause: fForm.PerformAction({kActPause, 0, {}}); break;
  // Pause and play as the pause key does, only when they change something (a show waiting
  // at a slide's end goes on with Play).
  case TRemoteRequest::Play:
    if (!playing) fForm.PerformAction({kActPause, 0, {}});
    break;
  case TRemoteRequest::Pause:
    if (playing) fForm.PerformAction({kActPause, 0, {}});
    break;
  // Stop ends the show, as the exit key does.
  case TRemoteRequest::Stop: fForm.PerformAction({kActExit, 0, {}}); break;
  case TRemoteRequest::Seek:
    // The offset is relative and in microseconds: at 3000 ms, 2 500 000 µs seeks to 5500 ms.
    fForm.PerformAction({kActSeek, ClampMs(fViewer.Position() + request.microseconds / 1000.0), {}});
    break;
  case TRemoteRequest::SetPosition: fForm.PerformAction({kActSeek, ClampMs(request.microseconds / 1000.0), {}}); break;
  case TRemoteRequest::SetVolume: fViewer.SetVolume(static_cast<float>(request.volume)); break;
  }
  Publish();
}

void TRemoteControl::Publish() {
  TRemoteState s;
  s.playing = fViewer.IsPlaying() && !fViewer.WaitingAtBarrier();
  // Widened first: past about 35 minutes, the microseconds would overflow int32.
  s.positionUs = int64_t{fViewer.Position()} * 1000;
  s.volume = std::round(fViewer.Volume() * 1000.0) / 1000.0;
  if (TKelShowLocator *locator = fForm.Locator(); locator && locator->ProjectText()) {
    s.title = ToUtf8(locator->ProjectText()->ReadString(u"main", u"opt_scr_caption", u""));
  }
  // Without a caption, the title is the show file's name.
  if (s.title.empty()) s.title = std::filesystem::path(fForm.ShowPath()).filename().string();
  if (TKelSource *model = fForm.Model(); model && model->SlideCount > 0) {
    s.slides = model->SlideCount;
    s.lengthUs = static_cast<int64_t>(std::llround(model->TotalTime * 1000.0));
    const int32_t position = model->FindSlide(fViewer.Position());
    // Folded into 1..SlideCount: with 10 slides, 12 becomes slide 3; not found becomes slide 1.
    s.slide = position < 0 ? 1 : position % model->SlideCount + 1;
  }
  fService->Publish(s);
}

} // namespace kel
