// What the main window's tests give it for a viewer and a desktop: records of every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/main_form.h"

namespace kel {

// Stands in for the show viewer: each query returns a field the test sets beforehand, and each
// command bumps a counter or appends to a vector, so a test sets the state, hands the form one
// input, then reads what the form asked for.
struct TFakeViewer : IShowViewer {
  bool playing = false;
  int opens = 0;
  UString openedVersion;
  // Each Seek target in call order; tests clear it before each input, since entries pile up
  // otherwise.
  std::vector<int32_t> seeks;
  int32_t position = 0;
  bool shutdown = false;
  bool IsPlaying() const override { return playing; }
  void SetPlaying(bool p) override { playing = p; }
  void Open(TKelShowLocator &locator) override {
    ++opens;
    openedVersion = locator.KelVersion();
  }
  void Seek(int32_t ms) override { seeks.push_back(ms); }
  int32_t Position() const override { return position; }
  void Shutdown() override { shutdown = true; }
  // The arguments of one SendPointer call, kept in pointers in the order received.
  struct TPointer {
    uint8_t shift;
    int32_t x, y, button;
    uint8_t kind;
    TKelActionInfo action;
  };
  std::vector<TPointer> pointers;
  int helps = 0, dialogCloses = 0, images = 0, releases = 0;
  bool dialogOpen = false, waiting = false;
  void SendPointer(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                   const TKelActionInfo &action) override {
    pointers.push_back({shift, x, y, button, kind, action});
  }
  void ShowHelp() override { ++helps; }
  void CloseDialog() override { ++dialogCloses; }
  void RequestImage() override { ++images; }
  bool IsDialogOpen() const override { return dialogOpen; }
  bool WaitingAtBarrier() const override { return waiting; }
  // Clears waiting, so a later releasing input only counts again after the test sets waiting anew.
  void ReleaseBarrier() override {
    ++releases;
    waiting = false;
  }
};

// Stands in for the desktop, recording errors, messages, launches and window requests for the
// tests to compare.
struct TFakeDesktop : IDesktop {
  std::vector<std::string> errors;
  UString caption;
  int closeRequests = 0, terminated = 0;
  bool allowAccess = true;
  // Value that every RunStartupChild call returns.
  int childExit = 1;
  std::vector<std::vector<std::string>> children;
  std::vector<std::string> messages;
  std::vector<TLaunch> launches;
  std::vector<TScreenSaverRequest> screenSaver;
  void ShowError(const std::string &text) override { errors.push_back(text); }
  void SetCaption(const UString &c) override { caption = c; }
  void CloseWindow() override { ++closeRequests; }
  void Terminate() override { ++terminated; }
  bool AskAccess(TKelShowLocator &) override { return allowAccess; }
  int RunStartupChild(const std::vector<std::string> &args) override {
    children.push_back(args);
    return childExit;
  }
  void ShowMessage(const std::string &text) override { messages.push_back(text); }
  std::function<void()> onSpawn; // runs inside Spawn (re-entrancy tests)
  // Records the launch before calling onSpawn, so a nested call already sees it counted; reports
  // success each time.
  bool Spawn(const TLaunch &launch) override {
    launches.push_back(launch);
    if (onSpawn) onSpawn();
    return true;
  }
  void ScreenSaver(TScreenSaverRequest r) override { screenSaver.push_back(r); }
  // The viewer's answer to every launch question, and the launches asked about.
  TRunAnswer runAnswer = TRunAnswer::Yes;
  std::vector<TLaunch> asked;
  std::function<void()> onAsk; // runs inside AskToRun
  // Records the launch before onAsk runs, then returns runAnswer unchanged for each question.
  TRunAnswer AskToRun(const TLaunch &launch) override {
    asked.push_back(launch);
    if (onAsk) onAsk();
    return runAnswer;
  }
};

} // namespace kel
