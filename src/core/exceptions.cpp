/*
 * Builds and reports failures. Assertion messages name the file by its base name and the line, and
 * are written to standard error before the exception is thrown. ShowUserError routes text to the
 * installed presenter or to standard error; the presenter and the quiet flag are process-wide and
 * may be changed from any thread.
 */
#include "core/exceptions.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kel {

namespace {

// Both separators count: "a\\b/c.cpp" gives "c.cpp".
std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::mutex gPresenterLock;
TErrorPresenter gPresenter;
std::atomic<bool> gDebugQuiet{false};

} // namespace

std::string EAssertion::Format(std::string_view text, std::string_view file, int line) {
  std::string s = "Asseertion with message: '";
  s += text;
  s += "' (";
  s += BaseName(file);
  s += ", line: ";
  s += std::to_string(line);
  s += ")";
  return s;
}

EAssertion::EAssertion(std::string_view text, std::string_view file, int line)
    : std::runtime_error(Format(text, file, line)), fText(text) {}

// Writing before throwing makes the message visible even when a caller catches the exception.
void AssertionFailed(std::string_view text, const char *file, int line) {
  EAssertion e(text, file, line);
  DebugOutput(e.what());
  throw e;
}

EBriselException::EBriselException(std::string_view className, std::string_view detail)
    : std::runtime_error("Brisel Exception: \"" + std::string(className) + "\""),
      fClassName(className), fDetail(detail) {}

EFOpenError::EFOpenError(const std::string &path, const std::string &reason)
    : EStreamError("Cannot open file \"" + path + "\". " + reason) {}

void DebugOutput(std::string_view text) {
  if (gDebugQuiet.load(std::memory_order_relaxed)) return;
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void ShowUserError(std::string_view text) {
  TErrorPresenter presenter;
  {
    // The presenter is copied under the lock and called outside it, so it may itself call
    // SetErrorPresenter without deadlocking.
    std::lock_guard lock(gPresenterLock);
    presenter = gPresenter;
  }
  if (presenter) {
    presenter(kErrorCaption, text);
    return;
  }
  std::string line(kErrorCaption);
  line += ": ";
  line += text;
  DebugOutput(line);
}

void SetDebugOutputQuiet(bool quiet) { gDebugQuiet = quiet; }

TErrorPresenter SetErrorPresenter(TErrorPresenter presenter) {
  std::lock_guard lock(gPresenterLock);
  // Swapping hands the previous presenter back through the parameter.
  std::swap(gPresenter, presenter);
  return presenter;
}

} // namespace kel
