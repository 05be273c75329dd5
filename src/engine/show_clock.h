// The show clock as the engine sees it (IShowClock): the show's time, play and pause, the
// music's end and volume. TTimerShowClock is the clock over the millisecond timer that runs
// while playing; TSoundShowClock (sound_show_clock.h) follows the show's music player.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kel {

class TKelSource;

class IShowClock {
public:
  virtual ~IShowClock() = default;
  virtual void Run() = 0;
  virtual void SetPlaying(bool playing) = 0;
  // The time the music stops at (a barrier) and the position to play from.
  virtual void SetTime(double endTime, double position) = 0;
  virtual void SetEndTime(double endTime) = 0;
  virtual double GetTime() = 0;
  virtual float GetVolume() const = 0;
  virtual void SetVolume(float volume) = 0;
  virtual bool Ready() const = 0;
  virtual double LastEndTime() const = 0;

  TKelSource *Model = nullptr;
  // A player that keeps its show's model alive after the show was replaced frees it.
  bool OwnsModel = false;
};

using TShowClockFactory = std::function<std::unique_ptr<IShowClock>(TKelSource *model)>;

// A clock over a millisecond source (steady_clock unless a test gives its own).
class TTimerShowClock : public IShowClock {
public:
  using TNow = std::function<double()>; // ms
  explicit TTimerShowClock(TKelSource *model, TNow now = nullptr);
  ~TTimerShowClock() override;

  void Run() override {}
  void SetPlaying(bool playing) override;
  void SetTime(double endTime, double position) override;
  void SetEndTime(double endTime) override { fEndTime = endTime; }
  double GetTime() override;
  float GetVolume() const override { return fVolume; }
  void SetVolume(float volume) override { fVolume = volume; }
  bool Ready() const override { return true; }
  double LastEndTime() const override { return fEndTime; }

  static double SteadyNow();

private:
  TNow fNow;
  bool fPlaying = false;
  double fPosition = 0;  // while stopped; at fStartTick while playing
  double fStartTick = 0;
  double fEndTime = -1;
  float fVolume = 1.0f;
};

} // namespace kel
