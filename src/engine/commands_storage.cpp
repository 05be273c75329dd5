#include "engine/commands_storage.h"

#include "text/ini_file.h"

namespace kel {

int32_t TCommandItem::AsInteger(int32_t def) const {
  int32_t v;
  return iniparse::ParseInteger(fText, v) ? v : def;
}

std::vector<UString> SplitCommandLine(UStringView line) {
  std::vector<UString> tokens;
  UString current;
  bool quoted = false, inToken = false;
  for (char16_t c : line) {
    if (c == u'"') {
      quoted = !quoted;
      inToken = true;
      continue;
    }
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
  fTokens.push_back(token);
  if (!token.empty() && token[0] == u'-') {
    fCurrent = token.substr(1);
    FindOrAdd(fCurrent);
  } else if (!token.empty()) {
    FindOrAdd(fCurrent).Items.emplace_back(std::move(token));
  }
}

void TCommandsStorage::Parse(UStringView commandLine) {
  fCommands.clear();
  fTokens.clear();
  fCurrent.clear();
  for (auto &token : SplitCommandLine(commandLine)) AddToken(std::move(token));
}

TCommandsStorage TCommandsStorage::FromArguments(int argc, const char *const *argv) {
  // The shell has split the line already: each argument is one token, its quotes removed.
  TCommandsStorage storage;
  for (int i = 0; i < argc; ++i) {
    UString token = FromUtf8(argv[i] ? argv[i] : "");
    std::erase(token, u'"');
    storage.AddToken(std::move(token));
  }
  return storage;
}

const TCommand *TCommandsStorage::Find(UStringView name) const {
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

TStartPosition StartPositionOf(const TCommandsStorage &commands) {
  if (const TCommandItem *slide = commands.Item(u"slide")) {
    int32_t n = slide->AsInteger(0);
    return {false, n > 0 ? n : 0};
  }
  if (const TCommandItem *time = commands.Item(u"time")) {
    int32_t t = time->AsInteger(0);
    if (t > 0) return {true, t - 1};
  }
  return {};
}

} // namespace kel
