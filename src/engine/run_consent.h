// The viewer's say before a show starts a program or opens a document: asked in a box over
// the show, refused or allowed for the whole run by the command line (-norun, -allowrun),
// or remembered ("Always for this show") for that exact command and that exact show
// content in the user's configuration folder. A changed show, or a changed command, asks
// again. Web pages and mail never come here.
//
// User-interface thread. Everything fails closed: a store that cannot be read remembers
// nothing, a show whose content cannot be read is never remembered, a box that cannot be
// shown means no.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/launcher.h"
#include "ui/kel_run_dialog.h"

namespace kel {

enum class TRunPolicy : uint8_t { Ask, Never, Always };

// The launches remembered as "always" for a show: one file, "allowed-programs", of lines
// "SHOW-SHA256 COMMAND-SHA256" (64 hex digits each).
class TConsentStore {
public:
  // `folder` empty: nothing is remembered and nothing kept.
  explicit TConsentStore(std::string folder) : fFolder(std::move(folder)) {}
  // $XDG_CONFIG_HOME/kelviewer (an absolute XDG_CONFIG_HOME only), else ~/.config/kelviewer;
  // empty when neither is known.
  static std::string DefaultFolder();
  // The digest that stands for one exact launch: its kind, working folder and arguments.
  static std::string CommandDigest(const TLaunch &launch);

  bool Allowed(const std::string &showDigest, const TLaunch &launch) const;
  // Keeps the launch for the show; false when it could not be written.
  bool Remember(const std::string &showDigest, const TLaunch &launch);
  std::string FilePath() const;

  // More than this is not read (the file is then taken as holding nothing).
  static constexpr int64_t kMaxFileBytes = 1 << 20;
  static constexpr size_t kMaxEntries = 10000;

private:
  std::vector<std::pair<std::string, std::string>> Load() const;
  std::string fFolder;
};

class TRunConsent {
public:
  using TAsk = std::function<TRunAnswer(const TLaunch &)>;
  TRunConsent(TConsentStore store, TAsk ask) : fStore(std::move(store)), fAsk(std::move(ask)) {}

  TRunPolicy Policy = TRunPolicy::Ask;
  // The file whose content stands for the show now open (its container, or its project
  // text); its digest is taken when it is first needed.
  void SetShow(std::string contentPath);
  void SetStore(TConsentStore store) { fStore = std::move(store); }
  // Whether this launch may start.
  bool Decide(const TLaunch &launch);

private:
  const std::string *ShowDigest();
  TConsentStore fStore;
  TAsk fAsk;
  std::string fShowPath;
  std::optional<std::string> fShowDigest;
  bool fDigestTried = false;
};

} // namespace kel
