// KEL_FRAME_STATS=1: frame times, time to the first frame and memory, on standard error
// at the end (and the resident memory every 10 s), for measured runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class TFrameStats {
public:
  TFrameStats() : fStart(Now()) {}
  // The statistics KEL_FRAME_STATS asks for (set, not empty and not "0"); nullptr when it
  // asks for none.
  static std::unique_ptr<TFrameStats> IfAsked();
  static double Now();
  void Frame(); // engine thread
  // Main thread, once a loop: the first frame is counted when the window shows.
  void FirstFrame() {
    if (fFirstFrame < 0) fFirstFrame = Now() - fStart;
  }
  void Tick();
  void Report();

private:
  static long MemoryKb(const std::string &key);
  // The spread of the gaps between frames (sorted in place), and of those while
  // something moves.
  static void ReportGaps(std::vector<double> &gaps, double span, size_t frames);
  static void ReportMoving(const std::vector<double> &gaps);

  std::mutex fLock;
  std::vector<double> fFrames;
  double fStart, fFirstFrame = -1, fLastSample = 0;
};

} // namespace kel
