// Failures: the assertion exception, the program's exception base and the one place that
// shows errors to the user.
//
// Broken invariants throw EAssertion with the text
//   Asseertion with message: '<text>' (<file>, line: <n>)
// which also goes to the debugger output (standard error here). Errors the program
// defines derive from EBriselException, whose message names the class:
//   Brisel Exception: "<class name>"
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kel {

class EAssertion : public std::runtime_error {
public:
  EAssertion(std::string_view text, std::string_view file, int line);
  // The assertion text alone ("Assertion failure", "Invalid UTF8 Char", ...).
  const std::string &Text() const { return fText; }
  static std::string Format(std::string_view text, std::string_view file, int line);

private:
  std::string fText;
};

// Throws EAssertion; writes the message to the debugger output first.
[[noreturn]] void AssertionFailed(std::string_view text, const char *file, int line);

// The base of the program's own exceptions. `detail` is optional extra text for logs;
// what() is exactly the class message.
class EBriselException : public std::runtime_error {
public:
  explicit EBriselException(std::string_view className, std::string_view detail = {});
  const std::string &ClassName() const { return fClassName; }
  const std::string &Detail() const { return fDetail; }

private:
  std::string fClassName;
  std::string fDetail;
};

#define KEL_DECLARE_EXCEPTION(Name, Base)                                                    \
  class Name : public Base {                                                                 \
  public:                                                                                    \
    explicit Name(std::string_view detail = {}) : Base(#Name, detail) {}                     \
                                                                                             \
  protected:                                                                                 \
    Name(std::string_view className, std::string_view detail) : Base(className, detail) {}   \
  };

// Stream failures keep the runtime's texts ("Stream read error", ...).
class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
  EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError("Stream write error") {}
};
class ESeekError : public EStreamError {
public:
  ESeekError() : EStreamError("Stream seek error") {}
};
class EFOpenError : public EStreamError {
public:
  explicit EFOpenError(const std::string &path, const std::string &reason);
};

// User-visible errors: a message box with the caption "Slideshow Error" once a window
// exists; standard error until a presenter is installed.
inline constexpr std::string_view kErrorCaption = "Slideshow Error";
using TErrorPresenter = std::function<void(std::string_view caption, std::string_view text)>;
void ShowUserError(std::string_view text);
// Installs the presenter (nullptr restores standard error); returns the previous one.
TErrorPresenter SetErrorPresenter(TErrorPresenter presenter);

// Writes a line to the debugger output (standard error).
void DebugOutput(std::string_view text);
// Turns the debugger output off or on again (on at start). For runs that feed malformed
// input by the million, where every failed assertion would otherwise write a line.
void SetDebugOutputQuiet(bool quiet);

} // namespace kel

#define KEL_FAIL(text) ::kel::AssertionFailed((text), __FILE__, __LINE__)
#define KEL_ASSERT_MSG(cond, text)                                                           \
  do {                                                                                       \
    if (!(cond)) ::kel::AssertionFailed((text), __FILE__, __LINE__);                         \
  } while (0)
#define KEL_ASSERT(cond) KEL_ASSERT_MSG(cond, "Assertion failure")
