/*
 * Turns a command line into a table from command name to its items, plus the raw token list.
 * SplitCommandLine tokenizes a whole line; Parse resets the storage and feeds each token to
 * AddToken, and FromArguments feeds already split argv tokens the same way. AddToken files each
 * token under the current command, which a dash token switches. ShellArguments is separate: it
 * rewrites shell-style arguments into the switch grammar the storage reads. StartPositionOf reads
 * the `slide` and `time` commands from a filled storage.
 */
#include "engine/commands_storage.h"

#include <algorithm>
#include <filesystem>

#include "text/ini_file.h"

namespace kel {

int32_t TCommandItem::AsInteger(int32_t def) const {
  int32_t v;
  // v is read only when ParseInteger succeeds; any text that is not an integer yields def.
  return iniparse::ParseInteger(fText, v) ? v : def;
}

std::vector<UString> SplitCommandLine(UStringView line) {
  std::vector<UString> tokens;
  UString current;
  bool quoted = false, inToken = false;
  for (char16_t c : line) {
    // A quote also marks a token as started, so `""` on its own yields one empty token at the next
    // separator or at the end.
    if (c == u'"') {
      quoted = !quoted;
      inToken = true;
      continue;
    }
    // Every control character, not only space, separates; a run of separators adds nothing,
    // because inToken is already false after the first.
    if (c <= 32 && !quoted) {
      if (inToken) tokens.push_back(std::move(current));
      current.clear();
      inToken = false;
      continue;
    }
    current += c;
    inToken = true;
  }
  if (inToken) tokens.push_back(std::move(current));
  return tokens;
}

void TCommandsStorage::AddToken(UString token) {
  // The raw list keeps every token as given: switches with their dash, and empty tokens too.
  fTokens.push_back(token);
  // A lone "-" makes the empty name current again. Example: `prog -log a b` gives "" with item
  // "prog" and "log" with items "a" and "b".
  if (!token.empty() && token[0] == u'-') {
    fCurrent = token.substr(1);
    FindOrAdd(fCurrent);
  } else if (!token.empty()) {
    // Empty tokens are recorded in fTokens only, never as items.
    FindOrAdd(fCurrent).Items.emplace_back(std::move(token));
  }
}

void TCommandsStorage::Parse(UStringView commandLine) {
  // All three must be reset, or a second Parse would add to the old table and carry over the old
  // current command.
  fCommands.clear();
  fTokens.clear();
  fCurrent.clear();
  for (auto &token : SplitCommandLine(commandLine)) AddToken(std::move(token));
}

TCommandsStorage TCommandsStorage::FromArguments(int argc, const char *const *argv) {
  // The shell has split the line already: each argument is one token, its quotes removed.
  TCommandsStorage storage;
  for (int i = 0; i < argc; ++i) {
    // A null argv entry becomes an empty token rather than being skipped.
    UString token = FromUtf8(argv[i] ? argv[i] : "");
    std::erase(token, u'"');
    storage.AddToken(std::move(token));
  }
  return storage;
}

const TCommand *TCommandsStorage::Find(UStringView name) const {
  // The map has no heterogeneous lookup, so each search builds a UString key.
  auto it = fCommands.find(UString(name));
  return it == fCommands.end() ? nullptr : &it->second;
}

const TCommandItem *TCommandsStorage::Item(UStringView name, size_t index) const {
  const TCommand *c = Find(name);
  return c ? c->Item(index) : nullptr;
}

bool TCommandsStorage::HasToken(UStringView token) const {
  for (const auto &t : fTokens)
    if (t == token) return true;
  return false;
}

namespace {

// A lone "-" is not a switch here, so ShellArguments takes it as the show.
bool IsSwitch(const std::string &token) { return token.size() > 1 && token[0] == '-'; }

std::string AbsoluteFrom(const std::string &path, const std::string &folder) {
  // Only a leading '/' counts as absolute; an empty path stays empty.
  if (path.empty() || path[0] == '/') return path;
  // Example: folder "/home/u" and path "../x.kel" give "/home/x.kel"; "." and ".." parts are
  // folded without touching the disk.
  return (std::filesystem::path(folder) / path).lexically_normal().string();
}

bool IsProjectText(const std::string &path) {
  // The extension test ignores case, so "SHOW.KEL" is a project text.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".kel";
}

} // namespace

std::vector<std::string> ShellArguments(const std::vector<std::string> &args, const std::string &currentFolder,
                                        std::string &error) {
  // A valued switch takes the next token only when that token is not a switch; kPaths lists the
  // valued ones whose value is a path.
  static const char *const kValued[] = {"-filename", "-exename", "-slide", "-time", "-display", "-ownerwnd"};
  static const char *const kPaths[] = {"-filename", "-exename"};
  auto among = [](const std::string &token, const auto &names) {
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return token == n; });
  };
  error.clear();
  // An empty list has no program path to keep and is returned as is.
  if (args.empty()) return args;
  // The program path stays first and is not made absolute.
  std::vector<std::string> out{args[0]};
  std::string show;
  bool named = false; // -filename or -exename given
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &token = args[i];
    // rfind at position 0 is a prefix test; a bare "-filelog=" yields "-filelog" with no value.
    if (token.rfind("-filelog=", 0) == 0) {
      out.push_back("-filelog");
      if (token.size() > 9) out.push_back(AbsoluteFrom(token.substr(9), currentFolder));
    } else if (among(token, kValued)) {
      out.push_back(token);
      // At the end of the list, or before another switch, the valued switch is kept without a
      // value.
      if (i + 1 < args.size() && !IsSwitch(args[i + 1])) {
        ++i;
        const bool path = among(token, kPaths);
        // Only a -filename or -exename that really took a value counts as naming the show.
        named = named || path;
        out.push_back(path ? AbsoluteFrom(args[i], currentFolder) : args[i]);
      }
    } else if (IsSwitch(token) || token == "/s" || token == "/S" || token.empty()) {
      out.push_back(token); // switches of their own, and the screen saver's whole-token switch
    } else if (show.empty()) {
      show = token;
    } else {
      error = "more than one show: \"" + show + "\" and \"" + token + "\"";
      return args;
    }
  }
  if (!show.empty()) {
    if (named) {
      error = "a show is named twice: \"" + show + "\" beside -filename or -exename";
      return args;
    }
    const std::string path = AbsoluteFrom(show, currentFolder);
    // The show goes right after the program path. Example: ["kelviewer", "-log", "a.kel"] in "/d"
    // becomes ["kelviewer", "-filename", "/d/a.kel", "-log"].
    out.insert(out.begin() + 1, {IsProjectText(path) ? "-filename" : "-exename", path});
  }
  return out;
}

TStartPosition StartPositionOf(const TCommandsStorage &commands) {
  if (const TCommandItem *slide = commands.Item(u"slide")) {
    // Any `slide` item wins, even one that is 0 or not a number; `time` is then not looked at, and
    // the slide becomes 0.
    int32_t n = slide->AsInteger(0);
    return {false, n > 0 ? n : 0};
  }
  if (const TCommandItem *time = commands.Item(u"time")) {
    int32_t t = time->AsInteger(0);
    // Example: time 1 starts at 0 ms; a time of 0 or below, or one that is not a number, falls
    // through to the default start.
    if (t > 0) return {true, t - 1};
  }
  return {};
}

} // namespace kel
