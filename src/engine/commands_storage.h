// The command line: a table from command name to its items, and the raw token list.
//
// Grammar: characters up to 32 separate tokens; a double quote toggles a quoted state in
// which separators belong to the token (the state carries over to the next token, so an
// unbalanced quote quotes the rest of the line); every double quote is removed. A token
// beginning with "-" names a command (the rest of the token) and makes it current; any
// other non-empty token becomes the next item of the current command. Before the first
// command the current one has the empty name, so the program path is its item 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/utf.h"

namespace kel {

class TCommandItem {
public:
  explicit TCommandItem(UString text) : fText(std::move(text)) {}
  const UString &Text() const { return fText; }
  // The item as a 32-bit integer, or `def` when it is not one.
  int32_t AsInteger(int32_t def) const;

private:
  UString fText;
};

class TCommand {
public:
  std::vector<TCommandItem> Items;
  // Item i, or nullptr.
  const TCommandItem *Item(size_t i) const { return i < Items.size() ? &Items[i] : nullptr; }
};

class TCommandsStorage {
public:
  TCommandsStorage() = default;
  // Parses a whole command line (the program path first).
  explicit TCommandsStorage(UStringView commandLine) { Parse(commandLine); }
  // Takes argv as the tokens (already split by the shell); their double quotes are removed.
  static TCommandsStorage FromArguments(int argc, const char *const *argv);

  void Parse(UStringView commandLine);

  // Names compare exactly (case-sensitive).
  bool Exists(UStringView name) const { return fCommands.count(UString(name)) != 0; }
  const TCommand *Find(UStringView name) const;
  TCommand &FindOrAdd(UStringView name) { return fCommands[UString(name)]; }
  // Item `index` of a command, or nullptr.
  const TCommandItem *Item(UStringView name, size_t index = 0) const;

  // Every token in order, quotes removed; some switches must match a whole token.
  const std::vector<UString> &Tokens() const { return fTokens; }
  bool HasToken(UStringView token) const;

private:
  void AddToken(UString token);
  std::map<UString, TCommand> fCommands;
  std::vector<UString> fTokens;
  UString fCurrent;
};

// Splits a command line into tokens with the grammar above.
std::vector<UString> SplitCommandLine(UStringView commandLine);

// A command line as a shell hands it over, rewritten into the player's own grammar. The
// show may stand anywhere among the switches (`kelviewer SHOW -log`, `kelviewer -log
// SHOW`): it becomes `-filename SHOW` for a project text (".kel") and `-exename SHOW`
// otherwise. The switches that take a value (`filename`, `exename`, `slide`, `time`,
// `display`, `ownerwnd`) take the token after them; `-filelog=PATH` becomes `-filelog PATH`.
// Relative paths of `filename`, `exename`, `filelog` and the show are made absolute against
// `currentFolder`. A second show, or a show beside `-filename`/`-exename`, leaves the
// arguments as they are and says why in `error`.
std::vector<std::string> ShellArguments(const std::vector<std::string> &args, const std::string &currentFolder,
                                        std::string &error);

// Where playback starts: `slide` n (1-based, when above 0) wins; else `time` t (when above
// 0) starts at t - 1 ms.
struct TStartPosition {
  bool isTime = false;
  int32_t value = 0; // a 1-based slide, or milliseconds when isTime
};
TStartPosition StartPositionOf(const TCommandsStorage &commands);

} // namespace kel
