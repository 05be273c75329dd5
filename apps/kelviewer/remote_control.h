// The desktop's media remote (MPRIS) wired to the player: requests from the bus come to the
// window's queue and become the same actions as the keys; the state the loop publishes goes
// back to the bus. User-interface thread, except where the service says otherwise.
#pragma once

#include <memory>

#include "engine/application.h"
#include "engine/main_form.h"
#include "engine/show_viewer.h"
#include "platform/mpris_service.h"

namespace kel {

class TRemoteControl {
public:
  TRemoteControl(TApplication &application, TKelShowViewer &viewer, TMainForm &form);
  ~TRemoteControl();
  // After each pass of the main loop: the state remotes read.
  void Publish();

private:
  void Perform(const TRemoteRequest &request);

  TApplication &fApplication;
  TKelShowViewer &fViewer;
  TMainForm &fForm;
  int32_t fHandler = 0;
  std::unique_ptr<TMprisService> fService;
};

} // namespace kel
