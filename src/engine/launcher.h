// Starting what a show names: programs, documents, web pages and mail. A command text is
// cut into commands at commas outside double quotes; each command is cut into an argument
// vector by one tokenizer, and the command filter judges the program that vector really
// starts. Nothing ever goes through a shell: a program is started with its argument
// vector, a document, web page or mail address through "xdg-open" with that one argument.
//
// User-interface thread. Bad input never starts anything it should not: a refused
// command stops the whole text, a command that cannot be started reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/utf.h"

namespace kel {

// What a launch opens: a program the show names, a document or folder of the show (through
// "xdg-open"), another show (a new instance of this player with the file: a program with a
// show appended is never run itself), or a web page or mail address (through "xdg-open",
// without asking).
enum class TLaunchKind : uint8_t { Program, Document, Show, Address };

// One program start: Args[0] is the program's path.
struct TLaunch {
  std::vector<std::string> Args;
  std::string WorkingFolder; // empty: the player's own
  TLaunchKind Kind = TLaunchKind::Program;
  friend bool operator==(const TLaunch &, const TLaunch &) = default;
};

// The one tokenizer: blanks (space, tab) separate arguments outside double quotes; a
// double quote toggles quoting and is dropped; pieces written next to each other form one
// argument ("a"b is ab); "" is an empty argument. Backslashes are plain characters.
std::vector<UString> SplitArguments(UStringView command);
// A text without a comma is one command; otherwise it is cut at every comma outside double
// quotes and each piece trimmed of spaces.
std::vector<UString> SplitCommands(UStringView text);
// The word the filter judges for a program name: "@", double quotes and "|" removed,
// lower-cased, everything up to the last "\" and the last "/" removed, then everything
// from the first "." on.
UString ProgramWord(UStringView program);
// Whether a word names a refused program: the system commands of the original list, Linux
// shells, interpreters (also with a version number: "python3"), the dynamic loader,
// programs that run other programs given as arguments (env, nohup, setarch, xvfb-run,
// terminals, ...), tools with an option that runs a command (tar, vim), privilege tools
// and file-system destroyers.
bool IsRefusedWord(UStringView word);
// Whether the file a launch would really start (or open) is refused for what it holds:
// it begins with "#!" (a script runs the interpreter it names), it is byte for byte one
// of the shells /etc/shells lists or the dynamic loader under another name, or it cannot
// be read to tell. `shellsList` is the list of shells to compare with.
bool IsRefusedFile(const std::string &path, const std::string &shellsList = "/etc/shells");
// A mail address without the query parameters that attach files ("attach", "attachment",
// in any case, also percent-encoded): the mail program must not pick up local files.
UString WithoutMailAttachments(UStringView address);
// The filter: refused when the command holds ">" or a control character, or when the
// program its argument vector starts is refused.
bool IsCommandAllowed(UStringView command);
// The text unchanged when it begins (in any case) with one of the prefixes, else the first
// prefix in front of it.
UString AddUrlPrefix(UStringView text, std::initializer_list<UStringView> prefixes);
// An address may reach "xdg-open": "http://" or "https://" (mail: "mailto:") followed by
// something, without control characters.
bool IsAddressAllowed(UStringView address, bool mail);

class TLauncher {
public:
  enum class TResult { Nothing, Started, Refused, Failed, Declined };
  // Starts one launch; false when it could not be started.
  using TSpawn = std::function<bool(const TLaunch &)>;

  static constexpr char kRefusedMessage[] = "Command line contains prohibited command and will not be performed.";
  static constexpr char kFailedMessage[] = "Can`t Run Command:\r";

  explicit TLauncher(TSpawn spawn);

  // Whether the viewer lets a program or document start (web pages and mail never ask).
  // Without it nothing but addresses starts.
  using TConsent = std::function<bool(const TLaunch &)>;

  // Actions 10 and 11 (and the run-application-on-exit and a slide's program): every
  // command of the text, or none when one is refused by the filter; each one then only
  // with the viewer's consent. `baseFolder` (the show's own folder) is where programs and
  // documents named without a usable path are looked for.
  TResult LaunchCommands(UStringView text, const std::string &baseFolder);
  // Actions 8 and 9: one address, never split.
  TResult OpenAddress(UStringView text, bool mail);

  // What a command starts. Nothing with `refused` set when the filter refuses it (also
  // when the program it resolves to is refused), nothing with `refused` clear when there is
  // nothing to start (an empty command, a program that is not found).
  std::optional<TLaunch> Plan(UStringView command, const std::string &baseFolder, bool &refused) const;

  // Where programs named without a folder are looked for (PATH by default; empty and
  // relative entries are skipped: never the current folder).
  std::string SearchPath;
  // The list of shells whose copies are refused.
  std::string ShellsList = "/etc/shells";
  // The player that opens another show (this program by default), and the switches it
  // gets before the show (-norun, -allowrun: the same say on launches).
  std::string PlayerPath;
  std::vector<std::string> PlayerSwitches;
  TConsent Consent;
  // The message of a refused text (a box with an empty caption) and of a failed launch.
  std::function<void(const std::string &)> OnRefused;
  std::function<void(const std::string &)> OnFailed;

private:
  std::optional<std::string> FindOnPath(const std::string &name) const;
  TSpawn fSpawn;
};

} // namespace kel
