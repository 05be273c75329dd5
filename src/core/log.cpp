/*
 * Implements the process-wide log. Each Open call first closes the previous outlet under fLock,
 * then selects a sink callback, debugger output or a file descriptor. Write builds the prefixed
 * line outside the lock and emits it under the lock. The banners hold the lock across all their
 * lines, so no other line lands between them. The logfmt Append overloads turn values into text
 * for KelLog.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/exceptions.h"
#include "core/utf.h"

namespace kel {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const std::string kStartRule(64, '=');
const std::string kStopRule(64, '-');

} // namespace

TKelLog &TKelLog::Instance() {
  // A function-local static, so fStartNs is taken at the first call of Instance.
  static TKelLog log;
  return log;
}

TKelLog::TKelLog() : fStartNs(NowNs()) {}

// Integer division truncates: 1999999 ns gives 1 ms.
int64_t TKelLog::MillisecondsSinceStart() const { return (NowNs() - fStartNs) / 1000000; }

// Turns every outlet off, so Enabled stays false until a later Open succeeds.
void TKelLog::CloseLocked() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  fDebug = false;
  fSink = nullptr;
  fEnabled = false;
}

void TKelLog::OpenFile(const std::string &path) {
  std::lock_guard lock(fLock);
  CloseLocked();
  // O_TRUNC empties an existing file, so the end offset checked below is 0 and the mark is written
  // at every successful open.
  fFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fFd < 0) return;
  // A byte-order mark goes at the start of an empty file.
  if (::lseek(fFd, 0, SEEK_END) == 0) {
    static const char kBom[] = "\xEF\xBB\xBF";
    // A short or failed write of the mark closes the log again, leaving it disabled.
    if (::write(fFd, kBom, 3) != 3) {
      CloseLocked();
      return;
    }
  }
  fEnabled = true;
}

void TKelLog::OpenDebug() {
  std::lock_guard lock(fLock);
  CloseLocked();
  fDebug = true;
  fEnabled = true;
}

void TKelLog::OpenSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(fLock);
  CloseLocked();
  fSink = std::move(sink);
  // An empty function leaves the log disabled.
  fEnabled = static_cast<bool>(fSink);
}

void TKelLog::Close() {
  std::lock_guard lock(fLock);
  CloseLocked();
}

void TKelLog::WriteLocked(std::string_view line) {
  // Each line goes to one outlet only; every Open clears the others, so at most one is set.
  if (fSink) {
    fSink(line);
  } else if (fDebug) {
    DebugOutput(line);
  } else if (fFd >= 0) {
    std::string out(line);
    out += "\r\n";
    size_t done = 0;
    // Loops because write may accept fewer bytes than asked.
    while (done < out.size()) {
      ssize_t n = ::write(fFd, out.data() + done, out.size() - done);
      if (n <= 0) break; // the log goes quiet rather than change behaviour
      done += static_cast<size_t>(n);
    }
  }
}

void TKelLog::Write(std::string_view text) {
  // Enabled is read without the lock, so a line racing a Close may still reach WriteLocked, which
  // then finds no outlet and writes nothing.
  if (!Enabled()) return;
  std::string line;
  if (fThreadPrefix) {
    line += '#';
    // The kernel thread id from the gettid system call, the same number system tools show.
    line += std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    line += ' ';
  }
  if (fTimePrefix) {
    line += '[';
    line += std::to_string(MillisecondsSinceStart());
    line += "] ";
  }
  line += text;
  std::lock_guard lock(fLock);
  WriteLocked(line);
}

void TKelLog::WriteStartBanner(const std::string &programPath) {
  if (!Enabled()) return;
  std::lock_guard lock(fLock);
  // An empty line separates the banner from earlier output.
  WriteLocked("");
  WriteLocked(kStartRule);
  WriteLocked("Program : " + programPath);
  WriteLocked("started : " + FormatLocalDateTime());
  WriteLocked(kStartRule);
}

void TKelLog::WriteStopBanner() {
  if (!Enabled()) return;
  std::lock_guard lock(fLock);
  WriteLocked("");
  WriteLocked(kStopRule);
  WriteLocked("Program stoped : " + FormatLocalDateTime() + " (work time : " +
              std::to_string(MillisecondsSinceStart()) + " ms)");
  WriteLocked(kStopRule);
}

std::string FormatLocalDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char buffer[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the corrections.
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

namespace logfmt {

void Append(std::string &out, std::string_view s) { out += s; }
void Append(std::string &out, const char *s) { out += s ? s : ""; }
void Append(std::string &out, const std::string &s) { out += s; }
void Append(std::string &out, const std::u16string &s) { out += ToUtf8(s); }
void Append(std::string &out, bool b) { out += b ? "True" : "False"; }
void Append(std::string &out, double d) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back to the same double, e.g. 0.1
  // gives "0.1".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.append(buffer, r.ptr);
}
// Widened first, so a float prints with double's shortest form: 0.1f gives 0.10000000149011612.
void Append(std::string &out, float f) { Append(out, static_cast<double>(f)); }
void Append(std::string &out, long long v) { out += std::to_string(v); }
void Append(std::string &out, unsigned long long v) { out += std::to_string(v); }

} // namespace logfmt

} // namespace kel
