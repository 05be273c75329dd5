/*
 * Decides whether a show may launch a program by combining a command-line policy, a per-user store
 * of remembered approvals and a question put to the viewer. Decide checks the policy first, then
 * the store, keyed by the show's content digest together with the launch's command digest, and
 * only then asks; an "Always" answer is written back through Remember. The store is a small text
 * file of digest pairs that is read whole on each lookup, checked line by line, and rewritten
 * through a temporary file and a rename. The show's digest is computed lazily, once per SetShow.
 */
#include "engine/run_consent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/log.h"
#include "platform/content_hash.h"
#include "ui/kel_run_dialog.h"

namespace kel {

namespace {

constexpr char kStoreName[] = "allowed-programs";

// Only lower-case hex of SHA-256 length is accepted, so a line with upper-case digits or a wrong
// length is skipped when loading.
bool IsDigest(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The whole file when it is a regular file of a sensible size; nothing otherwise.
std::optional<std::string> ReadSmallFile(const std::string &path, int64_t limit) {
  // O_NONBLOCK keeps open from hanging on a FIFO placed at the path; such a file is then rejected
  // by the regular-file check.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A read that ends early, on error or a shrinking file, keeps the bytes read so far.
    text.resize(done);
    out = std::move(text);
  }
  close(fd);
  return out;
}

bool MakeFolders(const std::string &folder) {
  // Every prefix ending before a slash is created, skipping the root: for
  // "/home/u/.config/kelviewer" this makes "/home", "/home/u", "/home/u/.config", and then the
  // whole path once find returns npos. Existing folders are accepted, new ones get mode 0700, and
  // the final stat confirms a directory.
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Continues after partial writes and retries on EINTR; a zero-byte or failed write gives false.
bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

std::string TConsentStore::DefaultFolder() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/kelviewer";
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/kelviewer";
  return {};
}

std::string TConsentStore::CommandDigest(const TLaunch &launch) {
  // Every part ends with a zero byte, which no part can hold: the pieces cannot slide.
  std::string text = std::to_string(static_cast<int>(launch.Kind));
  text += '\0';
  text += launch.WorkingFolder;
  text += '\0';
  for (const std::string &arg : launch.Args) {
    text += arg;
    text += '\0';
  }
  return Sha256Hex(text);
}

std::string TConsentStore::FilePath() const { return fFolder.empty() ? std::string() : fFolder + "/" + kStoreName; }

std::vector<std::pair<std::string, std::string>> TConsentStore::Load() const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (fFolder.empty()) return entries;
  std::optional<std::string> text = ReadSmallFile(FilePath(), kMaxFileBytes);
  if (!text) return entries;
  std::istringstream in(*text);
  std::string line;
  // Stops after kMaxEntries valid lines; a line without exactly two words, or with a word that is
  // not a digest, is dropped silently.
  while (entries.size() < kMaxEntries && std::getline(in, line)) {
    std::istringstream words(line);
    std::string show, command, extra;
    if (words >> show >> command && !(words >> extra) && IsDigest(show) && IsDigest(command))
      entries.emplace_back(std::move(show), std::move(command));
  }
  return entries;
}

bool TConsentStore::Allowed(const std::string &showDigest, const TLaunch &launch) const {
  if (!IsDigest(showDigest)) return false;
  const std::pair<std::string, std::string> wanted{showDigest, CommandDigest(launch)};
  // The file is reloaded on every check, so approvals written since the last call are seen.
  for (const auto &entry : Load())
    if (entry == wanted) return true;
  return false;
}

bool TConsentStore::Remember(const std::string &showDigest, const TLaunch &launch) {
  if (fFolder.empty() || !IsDigest(showDigest) || !MakeFolders(fFolder)) return false;
  std::vector<std::pair<std::string, std::string>> entries = Load();
  const std::pair<std::string, std::string> added{showDigest, CommandDigest(launch)};
  // An approval already present counts as success without rewriting the file.
  for (const auto &entry : entries)
    if (entry == added) return true;
  // New approvals are appended, so the file stays oldest first and the trim below drops from its
  // front.
  entries.push_back(added);
  if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - kMaxEntries); // the oldest go
  std::string text;
  for (const auto &[show, command] : entries) text += show + " " + command + "\n";
  // Written beside and renamed over: a crash never leaves half a file.
  const std::string temporary = FilePath() + ".new" + std::to_string(getpid());
  // O_NOFOLLOW refuses a symbolic link at the temporary name, mode 0600 keeps the file to its
  // owner, and the process id in the name keeps two processes from sharing one temporary.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  const bool closed = close(fd) == 0;
  // On any failure the temporary file is removed and the previous store is left as it was.
  if (!written || !closed || rename(temporary.c_str(), FilePath().c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// A new path drops the cached digest, so the next lookup hashes the new content.
void TRunConsent::SetShow(std::string contentPath) {
  fShowPath = std::move(contentPath);
  fShowDigest.reset();
  fDigestTried = false;
}

// Hashing is tried at most once per SetShow, even when it fails, so an unreadable show is not
// re-read on every launch; null then means nothing is looked up or remembered.
const std::string *TRunConsent::ShowDigest() {
  if (!fDigestTried) {
    fDigestTried = true;
    if (!fShowPath.empty()) fShowDigest = FileSha256Hex(fShowPath);
    if (!fShowDigest) KelLog("Launch: the show's content cannot be read, nothing is remembered for it");
  }
  return fShowDigest ? &*fShowDigest : nullptr;
}

bool TRunConsent::Decide(const TLaunch &launch) {
  // The command text is used only in the log lines.
  const std::string command = CommandLineText(launch.Args);
  switch (Policy) {
  case TRunPolicy::Never: KelLog("Launch refused (-norun): ", command); return false;
  case TRunPolicy::Always: KelLog("Launch allowed (-allowrun): ", command); return true;
  case TRunPolicy::Ask: break;
  }
  const std::string *show = ShowDigest();
  if (show && fStore.Allowed(*show, launch)) {
    KelLog("Launch allowed always for this show: ", command);
    return true;
  }
  // Without an ask function, the answer is No.
  const TRunAnswer answer = fAsk ? fAsk(launch) : TRunAnswer::No;
  if (answer == TRunAnswer::No) {
    KelLog("Launch refused by the viewer: ", command);
    return false;
  }
  if (answer == TRunAnswer::Always) {
    // An Always answer still allows this launch when remembering it fails.
    if (show && fStore.Remember(*show, launch)) KelLog("Launch remembered for this show: ", command);
    else KelLog("Launch could not be remembered: ", command);
  }
  KelLog("Launch allowed by the viewer: ", command);
  return true;
}

} // namespace kel
