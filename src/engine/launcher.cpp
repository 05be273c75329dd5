#include "engine/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "core/log.h"

namespace kel {

namespace {

// Programs a show may not start. The first group are the system commands shows were
// always refused; the rest stand for them on Linux.
constexpr std::array<UStringView, 37> kSystemWords = {
    u">",      u"at",      u"attrib",  u"call",     u"cmd",     u"command", u"copy",     u"del",
    u"deltree", u"erase",  u"for",     u"format",   u"fdisk",   u"runonce", u"move",     u"net",
    u"runas",  u"net1",    u"ren",     u"rename",   u"replace", u"rmdir",   u"rd",       u"recover",
    u"regedit", u"rundll", u"qstart",  u"start",    u"sys",     u"type",    u"xcopy",    u"regsrv",
    u"regedt32", u"regsvr32", u"rcp",  u"ftp",      u"tftp"};

constexpr UStringView kLinuxWords[] = {
    // shells and terminals that run what they are given
    u"sh", u"bash", u"dash", u"ash", u"zsh", u"ksh", u"mksh", u"pdksh", u"csh", u"tcsh", u"fish", u"rbash",
    u"busybox", u"toybox", u"screen", u"tmux", u"script", u"xterm", u"uxterm", u"x-terminal-emulator",
    u"gnome-terminal", u"konsole", u"xfce4-terminal", u"lxterminal", u"mate-terminal", u"terminator", u"tilix",
    u"alacritty", u"kitty", u"urxvt", u"rxvt", u"st", u"foot", u"wezterm",
    // interpreters
    u"awk", u"gawk", u"mawk", u"nawk", u"sed", u"expect", u"tclsh", u"wish", u"guile", u"jshell", u"java",
    u"osascript", u"rscript", u"gdb", u"lldb", u"make", u"m4", u"dc", u"bc",
    // programs that run other programs
    u"env", u"exec", u"nohup", u"setsid", u"nice", u"renice", u"ionice", u"chrt", u"taskset", u"timeout",
    u"stdbuf", u"xargs", u"find", u"chroot", u"unshare", u"nsenter", u"flock", u"watch", u"time", u"strace",
    u"ltrace", u"systemd-run", u"run-parts", u"parallel", u"dbus-send", u"gio", u"xdg-open", u"kioclient",
    u"kioclient5", u"exo-open", u"gtk-launch", u"open", u"see", u"run-mailcap",
    u"crontab", u"batch", u"atq", u"systemctl", u"service", u"initctl", u"loginctl",
    // privilege tools
    u"sudo", u"su", u"sg", u"doas", u"pkexec", u"runuser", u"gksu", u"gksudo", u"kdesu", u"kdesudo", u"setpriv",
    u"capsh", u"newgrp", u"passwd", u"chpasswd", u"visudo", u"useradd", u"userdel", u"usermod", u"adduser",
    u"deluser",
    // file systems, disks, processes and the network
    u"rm", u"mv", u"cp", u"dd", u"ln", u"shred", u"wipefs", u"mkfs", u"mke2fs", u"mkswap", u"parted",
    u"sfdisk", u"cfdisk", u"gdisk", u"sgdisk", u"truncate", u"chmod", u"chown", u"chgrp", u"chattr",
    u"rsync", u"scp", u"sftp", u"ssh", u"telnet", u"nc", u"ncat", u"netcat", u"socat", u"curl", u"wget",
    u"mount", u"umount", u"losetup", u"insmod", u"rmmod", u"modprobe", u"kill", u"killall", u"pkill",
    u"shutdown", u"reboot", u"halt", u"poweroff", u"init", u"telinit", u"iptables", u"nft", u"dpkg", u"apt",
    u"apt-get", u"aptitude", u"rpm", u"snap", u"flatpak", u"pip", u"npm", u"tee"};

// Interpreters that are also installed under a versioned name ("python3", "perl5").
constexpr UStringView kVersionedWords[] = {u"python", u"pypy", u"perl", u"ruby", u"irb", u"php", u"lua", u"luajit",
                                           u"node", u"nodejs", u"deno", u"bun", u"tclsh", u"wish", u"pwsh",
                                           u"powershell", u"bash", u"guile", u"java"};

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string FileSystemPath(UStringView s) {
  std::string out = ToUtf8(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool IsExecutableFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileNamePart(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasScheme(UStringView text, UStringView scheme) { return LowerCase(text.substr(0, scheme.size())) == scheme; }

} // namespace

std::vector<UString> SplitArguments(UStringView command) {
  std::vector<UString> out;
  UString current;
  bool inQuotes = false, started = false;
  for (char16_t c : command) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      started = true;
    } else if (IsBlank(c) && !inQuotes) {
      if (started) out.push_back(std::move(current));
      current.clear();
      started = false;
    } else {
      current.push_back(c);
      started = true;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

std::vector<UString> SplitCommands(UStringView text) {
  auto trim = [](UStringView s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return UString(s);
  };
  if (text.find(u',') == UStringView::npos) return {UString(text)};
  std::vector<UString> out;
  bool inQuotes = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == u'"') inQuotes = !inQuotes;
    if (i == text.size() || (text[i] == u',' && !inQuotes)) {
      out.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

UString ProgramWord(UStringView program) {
  UString word;
  for (char16_t c : program)
    if (c != u'@' && c != u'"' && c != u'|') word.push_back(c);
  word = LowerCase(word);
  if (word.empty()) return word;
  if (size_t p = word.find_last_of(u'\\'); p != UString::npos) word.erase(0, p + 1);
  if (size_t p = word.find_last_of(u'/'); p != UString::npos) word.erase(0, p + 1);
  if (size_t p = word.find(u'.'); p != UString::npos) word.erase(p);
  return word;
}

bool IsRefusedWord(UStringView word) {
  if (std::find(kSystemWords.begin(), kSystemWords.end(), word) != kSystemWords.end()) return true;
  if (std::find(std::begin(kLinuxWords), std::end(kLinuxWords), word) != std::end(kLinuxWords)) return true;
  UStringView base = word;
  while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);
  return std::find(std::begin(kVersionedWords), std::end(kVersionedWords), base) != std::end(kVersionedWords);
}

bool IsCommandAllowed(UStringView command) {
  if (command.find(u'>') != UStringView::npos) return false;
  if (std::any_of(command.begin(), command.end(), [](char16_t c) { return IsControl(c) && c != u'\t'; })) return false;
  std::vector<UString> args = SplitArguments(command);
  if (args.empty()) return true;
  return !IsRefusedWord(ProgramWord(args[0]));
}

UString AddUrlPrefix(UStringView text, std::initializer_list<UStringView> prefixes) {
  for (UStringView p : prefixes)
    if (HasScheme(text, p)) return UString(text);
  return prefixes.size() > 0 ? UString(*prefixes.begin()) + UString(text) : UString(text);
}

bool IsAddressAllowed(UStringView address, bool mail) {
  if (std::any_of(address.begin(), address.end(), IsControl)) return false;
  static constexpr UStringView kMail[] = {u"mailto:"};
  static constexpr UStringView kWeb[] = {u"http://", u"https://"};
  for (UStringView scheme : mail ? std::span<const UStringView>(kMail) : std::span<const UStringView>(kWeb))
    if (address.size() > scheme.size() && HasScheme(address, scheme)) return true;
  return false;
}

TLauncher::TLauncher(TSpawn spawn) : fSpawn(std::move(spawn)) {
  if (const char *path = std::getenv("PATH")) SearchPath = path;
}

std::optional<std::string> TLauncher::FindOnPath(const std::string &name) const {
  size_t start = 0;
  while (start <= SearchPath.size()) {
    size_t end = SearchPath.find(':', start);
    if (end == std::string::npos) end = SearchPath.size();
    std::string folder = SearchPath.substr(start, end - start);
    if (folder.empty()) folder = "."; // an empty entry is the current folder
    std::string candidate = JoinPath(folder, name);
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<TLaunch> TLauncher::Plan(UStringView command, const std::string &baseFolder, bool &refused) const {
  refused = !IsCommandAllowed(command);
  if (refused) return std::nullopt;
  std::vector<UString> args = SplitArguments(command);
  if (args.empty() || args[0].empty()) return std::nullopt;

  auto opener = [&](const std::string &target) -> std::optional<TLaunch> {
    std::optional<std::string> xdg = FindOnPath("xdg-open");
    if (!xdg) return std::nullopt;
    return TLaunch{{*xdg, target}, {}};
  };

  // An address written as a program opens like the web and mail actions.
  if (HasScheme(args[0], u"http://") || HasScheme(args[0], u"https://") || HasScheme(args[0], u"mailto:")) {
    const bool mail = HasScheme(args[0], u"mailto:");
    refused = args.size() > 1 || !IsAddressAllowed(args[0], mail);
    return refused ? std::nullopt : opener(ToUtf8(args[0]));
  }

  const std::string program = FileSystemPath(args[0]);
  struct TCandidate {
    std::string path, workingFolder;
  };
  std::vector<TCandidate> candidates;
  if (program.find('/') != std::string::npos) {
    if (program[0] == '/') candidates.push_back({program, {}});
    else candidates.push_back({JoinPath(baseFolder, program), baseFolder});
    // A path from another machine: the file of that name beside the show.
    candidates.push_back({JoinPath(baseFolder, FileNamePart(program)), baseFolder});
  } else {
    if (std::optional<std::string> found = FindOnPath(program)) candidates.push_back({*found, {}});
    candidates.push_back({JoinPath(baseFolder, program), baseFolder});
  }

  for (const TCandidate &c : candidates) {
    if (!Exists(c.path)) continue;
    if (IsExecutableFile(c.path)) {
      // The filter judges the program really started, links followed.
      char real[PATH_MAX];
      if (realpath(c.path.c_str(), real) && IsRefusedWord(ProgramWord(FromUtf8(FileNamePart(real))))) {
        refused = true;
        return std::nullopt;
      }
      TLaunch launch{{c.path}, c.workingFolder};
      for (size_t i = 1; i < args.size(); ++i) launch.Args.push_back(ToUtf8(args[i]));
      return launch;
    }
    // A document or folder opens with its associated program; launcher entries would run
    // a command of their own and are refused.
    std::string lower = c.path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower.ends_with(".desktop")) {
      refused = true;
      return std::nullopt;
    }
    if (args.size() > 1) KelLog("Launch: the arguments of a document are not passed: ", c.path);
    return opener(c.path);
  }
  return std::nullopt;
}

TLauncher::TResult TLauncher::LaunchCommands(UStringView text, const std::string &baseFolder) {
  if (text.empty()) return TResult::Nothing;
  std::vector<UString> commands = SplitCommands(text);
  std::vector<std::optional<TLaunch>> plans;
  for (const UString &command : commands) {
    bool refused = false;
    plans.push_back(Plan(command, baseFolder, refused));
    if (refused) {
      KelLog("Launch refused: ", ToUtf8(text));
      if (OnRefused) OnRefused(kRefusedMessage);
      return TResult::Refused;
    }
  }
  TResult result = TResult::Nothing;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (SplitArguments(commands[i]).empty()) continue; // nothing named
    if (plans[i] && fSpawn && fSpawn(*plans[i])) {
      KelLog("Launched: ", plans[i]->Args[0]);
      if (result == TResult::Nothing) result = TResult::Started;
      continue;
    }
    KelLog("Launch failed: ", ToUtf8(commands[i]));
    if (OnFailed) OnFailed(kFailedMessage + ToUtf8(commands[i]));
    result = TResult::Failed;
  }
  return result;
}

TLauncher::TResult TLauncher::OpenAddress(UStringView text, bool mail) {
  if (text.empty()) return TResult::Nothing;
  UString address = mail ? AddUrlPrefix(text, {u"mailto:"}) : AddUrlPrefix(text, {u"http://", u"https://"});
  if (!IsAddressAllowed(address, mail)) {
    KelLog("Address refused: ", ToUtf8(address));
    if (OnRefused) OnRefused(kRefusedMessage);
    return TResult::Refused;
  }
  std::optional<std::string> xdg = FindOnPath("xdg-open");
  if (xdg && fSpawn && fSpawn(TLaunch{{*xdg, ToUtf8(address)}, {}})) return TResult::Started;
  if (OnFailed) OnFailed(kFailedMessage + ToUtf8(address));
  return TResult::Failed;
}

} // namespace kel
