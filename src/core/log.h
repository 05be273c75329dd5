// The process-wide log. It discards by default; `filelog` sends it to a file next to the
// program ("<program>.log", created anew, UTF-8 with a byte-order mark, CR LF line ends),
// `log` to the debugger output (standard error). Writes are serialised by one lock.
// Logging never changes behaviour: a log that cannot be written goes quiet.
//
// Use KelLog("fixed text", value, ...): nothing is formatted while the log discards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kel {

class TKelLog {
public:
  static TKelLog &Instance();

  bool Enabled() const noexcept { return fEnabled.load(std::memory_order_relaxed); }

  // Any thread. Each opens the log anew (closing what was open, without a banner).
  void OpenFile(const std::string &path);
  void OpenDebug();
  // Sends lines to a callback (tests, embedding).
  void OpenSink(std::function<void(std::string_view line)> sink);
  void Close();

  // The banners of the program entry: start writes the program path and the date and time,
  // stop the date, time and the milliseconds since start.
  void WriteStartBanner(const std::string &programPath);
  void WriteStopBanner();

  // Optional prefixes: "#<thread id> " and "[<ms since start>] ".
  void SetThreadPrefix(bool on) { fThreadPrefix = on; }
  void SetTimePrefix(bool on) { fTimePrefix = on; }

  void Write(std::string_view text);

  // Milliseconds since the log object was created (program start).
  int64_t MillisecondsSinceStart() const;

private:
  TKelLog();
  void WriteLocked(std::string_view line);
  void CloseLocked();

  std::mutex fLock;
  std::atomic<bool> fEnabled{false};
  std::atomic<bool> fThreadPrefix{false};
  std::atomic<bool> fTimePrefix{false};
  int fFd = -1;
  bool fDebug = false;
  std::function<void(std::string_view)> fSink;
  int64_t fStartNs;
};

// Formatting of logged values: numbers, floats, "True"/"False", lists joined by ", ".
namespace logfmt {
void Append(std::string &out, std::string_view s);
void Append(std::string &out, const char *s);
void Append(std::string &out, const std::string &s);
void Append(std::string &out, const std::u16string &s);
void Append(std::string &out, bool b);
void Append(std::string &out, double d);
void Append(std::string &out, float f);
void Append(std::string &out, long long v);
void Append(std::string &out, unsigned long long v);
template <class T>
  requires std::is_integral_v<T>
void Append(std::string &out, T v) {
  if constexpr (std::is_signed_v<T>)
    Append(out, static_cast<long long>(v));
  else
    Append(out, static_cast<unsigned long long>(v));
}
template <class T> void Append(std::string &out, const std::vector<T> &list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    Append(out, list[i]);
  }
}
} // namespace logfmt

template <class... Parts> void KelLog(const Parts &...parts) {
  TKelLog &log = TKelLog::Instance();
  if (!log.Enabled()) return;
  std::string line;
  (logfmt::Append(line, parts), ...);
  log.Write(line);
}

// Date and time as the banners write them: "DD.MM.YYYY HH:MM:SS".
std::string FormatLocalDateTime();

} // namespace kel
