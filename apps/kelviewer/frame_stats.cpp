/*
 * Measures a viewer run when KEL_FRAME_STATS asks for it. The engine thread records a timestamp
 * per frame under the mutex. The main thread marks the first visible frame, prints resident memory
 * at most every 10 s through Tick, and finally calls Report. Report copies the timestamps under
 * the lock and prints the gap statistics and peak memory to standard error.
 */
#include "frame_stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace kel {

std::unique_ptr<TFrameStats> TFrameStats::IfAsked() {
  if (const char *want = std::getenv("KEL_FRAME_STATS"); want && *want && std::string(want) != "0")
    return std::make_unique<TFrameStats>();
  return nullptr;
}

double TFrameStats::Now() {
  // Milliseconds on the steady clock, so changes to the wall clock do not distort gaps. Only
  // differences between readings are meaningful.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TFrameStats::Frame() {
  // Frame runs on the engine thread while Report may copy the vector on the main thread, hence the
  // lock.
  std::lock_guard lock(fLock);
  fFrames.push_back(Now());
}

void TFrameStats::Tick() {
  double now = Now();
  // Throttles the memory line to one per 10000 ms, however often Tick is called.
  if (now - fLastSample < 10000) return;
  fLastSample = now;
  std::cerr << "stats: " << std::lround((now - fStart) / 1000) << " s: resident " << MemoryKb("VmRSS") << " kB\n";
}

void TFrameStats::Report() {
  std::vector<double> frames;
  {
    std::lock_guard lock(fLock);
    frames = fFrames;
  }
  std::cerr << "stats: first frame after " << std::lround(fFirstFrame) << " ms\n";
  if (frames.size() >= 2) {
    std::vector<double> gaps;
    for (size_t i = 1; i < frames.size(); ++i) gaps.push_back(frames[i] - frames[i - 1]);
    ReportGaps(gaps, frames.back() - frames.front(), frames.size());
    ReportMoving(gaps);
  }
  std::cerr << "stats: peak resident " << MemoryKb("VmHWM") << " kB\n";
}

void TFrameStats::ReportGaps(std::vector<double> &gaps, double span, size_t frames) {
  double mean = span / gaps.size();
  double var = 0;
  for (double g : gaps) var += (g - mean) * (g - mean);
  std::sort(gaps.begin(), gaps.end());
  // Picks a sorted gap at index floor(q × n), clamped to the last one. With 20 gaps, q = 0.95
  // gives index 19, the largest gap.
  auto pct = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * gaps.size()))]; };
  // Frames per second is gaps per span, rounded to one decimal: 61 frames over 1000 ms give 60
  // gaps and 60.0.
  std::cerr << "stats: " << frames << " frames in " << std::lround(span) << " ms: "
            << std::lround(1000.0 * gaps.size() / span * 10) / 10.0 << " frames/s; frame time mean " << mean
            << " ms, sd " << std::sqrt(var / gaps.size()) << " ms, median " << pct(0.5) << " ms, 95 % " << pct(0.95)
            << " ms, max " << gaps.back() << " ms\n";
}

void TFrameStats::ReportMoving(const std::vector<double> &gaps) {
  // Still pictures are not redrawn: the spread while something moves leaves those out.
  std::vector<double> moving;
  // Gaps of 250 ms or more count as the engine idling over a still picture.
  for (double g : gaps)
    if (g < 250) moving.push_back(g);
  if (moving.size() < 2) return;
  double m = 0, v = 0;
  for (double g : moving) m += g;
  m /= moving.size();
  for (double g : moving) v += (g - m) * (g - m);
  std::cerr << "stats: while moving (" << moving.size() << " frames): " << std::lround(10000.0 / m) / 10.0
            << " frames/s, frame time mean " << m << " ms, sd " << std::sqrt(v / moving.size()) << " ms, 95 % "
            << moving[std::min(moving.size() - 1, static_cast<size_t>(0.95 * moving.size()))] << " ms\n";
}

long TFrameStats::MemoryKb(const std::string &key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

} // namespace kel
