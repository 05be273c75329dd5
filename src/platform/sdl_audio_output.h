// TSdlAudioOutput: SDL2's audio device at 16-bit stereo 44 100 Hz, pulling mixed sound
// through a plain callback.
//
// Open tries a bounded number of times and returns nullptr when there is no usable device
// (no driver, no card, SDL_AUDIODRIVER naming nothing usable). The fill callback runs on
// SDL's audio thread and must not block, allocate or log. Open, Pause and destruction: any
// one thread at a time; the destructor returns once the callback can no longer run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kel {

class TSdlAudioOutput {
public:
  using TFill = void (*)(void *user, int16_t *frames, uint32_t count);

  static std::unique_ptr<TSdlAudioOutput> Open(TFill fill, void *user, int attempts = 3,
                                               uint32_t periodFrames = 1024);
  ~TSdlAudioOutput();
  TSdlAudioOutput(const TSdlAudioOutput &) = delete;
  TSdlAudioOutput &operator=(const TSdlAudioOutput &) = delete;

  // Starts (false) or stops (true) the callbacks.
  void Pause(bool paused);
  // False once SDL reports the device stopped (unplugged, lost).
  bool Alive() const;
  uint32_t PeriodFrames() const { return fPeriodFrames; }
  const std::string &DriverName() const { return fDriver; }

private:
  TSdlAudioOutput() = default;
  static void Callback(void *self, uint8_t *stream, int len);

  uint32_t fDevice = 0;
  uint32_t fPeriodFrames = 0;
  std::string fDriver;
  TFill fFill = nullptr;
  void *fUser = nullptr;
};

} // namespace kel
