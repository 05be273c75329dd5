/*
 * Opens SDL's default audio device for 16-bit stereo at 44 100 Hz and lets SDL's thread pull sound
 * through Callback, which hands each buffer to the caller's fill function with fUser. Each device
 * holds one reference on SDL's audio subsystem, and the destructor closes the device and drops
 * that reference.
 */
#include "platform/sdl_audio_output.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"

namespace kel {

std::unique_ptr<TSdlAudioOutput> TSdlAudioOutput::Open(TFill fill, void *user, int attempts,
                                                       uint32_t periodFrames) {
  std::unique_ptr<TSdlAudioOutput> output(new TSdlAudioOutput());
  output->fFill = fill;
  output->fUser = user;
  // With attempts of 0 or less nothing is tried and nullptr comes back; the 50 ms pause falls only
  // between tries.
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      KelLog("SDL audio: no driver (", SDL_GetError(), ")");
      continue;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = static_cast<Uint16>(periodFrames);
    want.callback = &TSdlAudioOutput::Callback;
    want.userdata = output.get();
    // No changes allowed: SDL converts when the card wants another format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
      KelLog("SDL audio: the device did not open (", SDL_GetError(), "), attempt ", attempt);
      // Each successful init is paired with a quit, so a failed try leaves the subsystem's count
      // as it found it.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      continue;
    }
    output->fDevice = id;
    // SDL may grant another buffer size; a reported 0 falls back to the request.
    output->fPeriodFrames = have.samples ? have.samples : periodFrames;
    const char *driver = SDL_GetCurrentAudioDriver();
    output->fDriver = driver ? driver : "";
    KelLog("SDL audio: opened through the driver ", output->fDriver, ", period ",
           output->fPeriodFrames);
    return output;
  }
  return nullptr;
}

TSdlAudioOutput::~TSdlAudioOutput() {
  if (fDevice) {
    SDL_CloseAudioDevice(fDevice); // waits for a callback in progress
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void TSdlAudioOutput::Pause(bool paused) {
  // SDL opens devices paused, so no callback runs until Pause(false).
  if (fDevice) SDL_PauseAudioDevice(fDevice, paused ? 1 : 0);
}

bool TSdlAudioOutput::Alive() const {
  return fDevice && SDL_GetAudioDeviceStatus(fDevice) != SDL_AUDIO_STOPPED;
}

void TSdlAudioOutput::Callback(void *self, uint8_t *stream, int len) {
  auto *output = static_cast<TSdlAudioOutput *>(self);
  // Four bytes a frame (two channels of two bytes): 4096 bytes are 1024 frames.
  const uint32_t frames = static_cast<uint32_t>(len) / 4;
  if (output->fFill)
    output->fFill(output->fUser, reinterpret_cast<int16_t *>(stream), frames);
  else
    std::memset(stream, 0, static_cast<size_t>(len));
}

} // namespace kel
