/*
 * Decides whether a show's command or address may start, turns it into a launch and hands that to
 * the spawn callback. A command text is split at unquoted commas into commands, and each command
 * into arguments. Plan screens the text and the program's name against the refused word lists,
 * finds the program on PATH or beside the show and follows links. It refuses scripts and copies of
 * the listed shells or of the dynamic loader, and builds a launch for a show, an executable, a
 * document or an address. LaunchCommands plans every command before starting any; OpenAddress
 * serves the web and mail actions through xdg-open.
 */
#include "engine/launcher.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "core/log.h"
#include "core/process.h"
#include "show/kel_unpack.h"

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

// Matched whole against the word ProgramWord derives, so bash is refused but bashful is not.
constexpr UStringView kLinuxWords[] = {
    // shells and terminals that run what they are given
    u"sh", u"bash", u"dash", u"ash", u"zsh", u"ksh", u"mksh", u"pdksh", u"csh", u"tcsh", u"fish", u"rbash",
    u"busybox", u"toybox", u"screen", u"tmux", u"byobu", u"dtach", u"abduco", u"script", u"xterm", u"uxterm",
    u"x-terminal-emulator", u"gnome-terminal", u"konsole", u"xfce4-terminal", u"lxterminal", u"mate-terminal",
    u"terminator", u"tilix", u"alacritty", u"kitty", u"urxvt", u"rxvt", u"st", u"foot", u"footclient", u"wezterm",
    u"qterminal", u"sakura", u"roxterm", u"guake", u"tilda", u"terminology", u"eterm", u"aterm", u"kgx",
    u"gnome-console", u"ptyxis", u"cool-retro-term", u"deepin-terminal", u"termite", u"terminal", u"hyper",
    u"tabby", u"contour", u"ghostty", u"mlterm", u"kterm", u"pterm", u"lxterm", u"koi8rxterm", u"zutty",
    u"yakuake", u"xiterm", u"openvt",
    // interpreters
    u"awk", u"gawk", u"mawk", u"nawk", u"sed", u"expect", u"tclsh", u"wish", u"guile", u"jshell", u"java",
    u"osascript", u"rscript", u"gdb", u"gdbserver", u"lldb", u"valgrind", u"make", u"m4", u"dc", u"bc",
    // the dynamic loader runs the program it is given
    u"ld", u"ld-linux", u"ld-musl", u"ldd",
    // tools with an option that runs a command (tar --checkpoint-action, vim -c, ...)
    u"tar", u"bsdtar", u"vim", u"vi", u"ex", u"view", u"rvim", u"rview", u"vimdiff", u"gvim", u"evim", u"nvim",
    u"emacs", u"emacsclient", u"ed", u"man", u"git", u"zip", u"less", u"more",
    // programs that run other programs
    u"env", u"exec", u"nohup", u"setsid", u"nice", u"renice", u"ionice", u"chrt", u"taskset", u"timeout",
    u"stdbuf", u"xargs", u"find", u"chroot", u"unshare", u"nsenter", u"flock", u"watch", u"time", u"strace",
    u"ltrace", u"setarch", u"linux32", u"linux64", u"i386", u"x86_64", u"uname26", u"prlimit", u"choom",
    u"logsave", u"ssh-agent", u"xvfb-run", u"dbus-launch", u"dbus-run-session", u"numactl", u"cpulimit",
    u"cgexec", u"runcon", u"chpst", u"daemonize", u"start-stop-daemon", u"fakeroot", u"fakechroot", u"proot",
    u"firejail", u"bwrap", u"xinit", u"startx", u"catchsegv", u"sshpass",
    u"systemd-run", u"run-parts", u"parallel", u"dbus-send", u"gio", u"xdg-open", u"kioclient",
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

// Backslashes become slashes so that a path written as tools\run.exe splits into folder and name
// at '/'.
std::string FileSystemPath(UStringView s) {
  std::string out = ToUtf8(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// stat follows links, so a link counts by its target; a folder fails S_ISREG even when it carries
// the execute bit.
bool IsExecutableFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// An empty folder leaves the name relative; /show and /show/ both give /show/a for a.
std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileNamePart(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasScheme(UStringView text, UStringView scheme) { return LowerCase(text.substr(0, scheme.size())) == scheme; }

// A file opened for reading without waiting on a FIFO or a device; -1 unless it is regular.
int OpenRegular(const std::string &path, struct stat &st) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and fstat checks the file that was
  // actually opened.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Short reads continue and EINTR retries; an end of file before size bytes, or any other error,
// gives false.
bool ReadFully(int fd, char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Whether two regular files hold the same bytes (sizes compared first).
bool SameContent(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  const int fa = OpenRegular(a, sa);
  if (fa < 0) return false;
  const int fb = OpenRegular(b, sb);
  if (fb < 0) {
    close(fa);
    return false;
  }
  // Different sizes never enter the loop and give false; two empty files are equal without a read.
  // Both files are read in the same 16 KiB steps.
  bool same = sa.st_size == sb.st_size;
  char ba[1 << 14], bb[1 << 14];
  for (off_t left = sa.st_size; same && left > 0;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(left, sizeof ba));
    same = ReadFully(fa, ba, n) && ReadFully(fb, bb, n) && std::memcmp(ba, bb, n) == 0;
    left -= static_cast<off_t>(n);
  }
  close(fa);
  close(fb);
  return same;
}

// The dynamic loader this program runs under (its ELF interpreter), or "".
std::string ProgramInterpreter() {
  struct stat st {};
  const int fd = OpenRegular("/proc/self/exe", st);
  if (fd < 0) return {};
  std::string interpreter;
  Elf64_Ehdr eh {};
  // Only a 64-bit ELF header is accepted; any other class leaves the result empty, and at most 255
  // program headers are looked at.
  if (pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum < 256) {
    for (int i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph {};
      if (pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph))
        break;
      // PT_INTERP holds the loader's path ending in a NUL, which is cut off below; an entry above
      // PATH_MAX bytes is skipped.
      if (ph.p_type != PT_INTERP || ph.p_filesz == 0 || ph.p_filesz > PATH_MAX) continue;
      interpreter.resize(ph.p_filesz);
      if (pread(fd, interpreter.data(), ph.p_filesz, static_cast<off_t>(ph.p_offset)) != static_cast<ssize_t>(ph.p_filesz))
        interpreter.clear();
      if (const size_t nul = interpreter.find('\0'); nul != std::string::npos) interpreter.resize(nul);
      break;
    }
  }
  close(fd);
  return interpreter;
}

// The programs a renamed copy of which is refused: the shells the list names and the
// dynamic loader.
std::vector<std::string> ProgramsNotToCopy(const std::string &shellsList) {
  std::vector<std::string> out;
  // Each line loses what follows '#' and its trailing white space, and is kept only when it starts
  // with '/', up to 256 paths: /bin/bash  # login gives /bin/bash. A list that cannot be read
  // gives only the loader.
  std::ifstream in(shellsList);
  std::string line;
  while (out.size() < 256 && std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (!line.empty() && line[0] == '/') out.push_back(line);
  }
  if (std::string loader = ProgramInterpreter(); !loader.empty()) out.push_back(std::move(loader));
  return out;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A query parameter's name as the mail program reads it: percent-decoded, trimmed, lower
// case.
UString ParameterName(UStringView name) {
  // An escape counts only when two hex digits follow, so %61ttach with a trailing space decodes to
  // attach after trimming, while a trailing %4 stays as written. Trimming drops every character up
  // to the space, control characters included.
  UString decoded;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == u'%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
      decoded.push_back(static_cast<char16_t>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2])));
      i += 2;
    } else {
      decoded.push_back(name[i]);
    }
  }
  while (!decoded.empty() && decoded.back() <= u' ') decoded.pop_back();
  size_t start = 0;
  while (start < decoded.size() && decoded[start] <= u' ') ++start;
  return LowerCase(UStringView(decoded).substr(start));
}

} // namespace

// Quotes toggle quoting and are dropped; spaces and tabs outside quotes separate arguments. A pair
// of quotes makes an empty argument and an unclosed quote runs to the end: run "a b" "" gives run,
// a b and an empty argument.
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

// Text without a comma comes back whole and untrimmed. Otherwise it is cut at commas outside
// quotes and each piece loses its outer spaces: x "1,2", y gives x "1,2" and y, while a,,b keeps
// an empty middle piece.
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

// The characters @, " and | are removed wherever they stand. Then the folder part up to the last
// backslash or slash goes, and so does everything from the first dot: "C:\Tools\CMD.EXE" gives cmd
// and python3.11 gives python3.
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
  // The loader under its versioned names: "ld-linux-x86-64", "ld-musl-aarch64", "ld-2".
  if (word.starts_with(u"ld-linux") || word.starts_with(u"ld-musl")) return true;
  if (word.size() > 3 && word.starts_with(u"ld-") && word[3] >= u'0' && word[3] <= u'9') return true;
  if (std::find(std::begin(kLinuxWords), std::end(kLinuxWords), word) != std::end(kLinuxWords)) return true;
  // Trailing digits are stripped before the versioned list is searched, so python3 and perl5 are
  // refused as python and perl.
  UStringView base = word;
  while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);
  return std::find(std::begin(kVersionedWords), std::end(kVersionedWords), base) != std::end(kVersionedWords);
}

// Any '>' or any control character other than a tab refuses the whole command, and only the first
// argument's word is judged; an empty command passes here and Plan later gives it no launch.
bool IsCommandAllowed(UStringView command) {
  if (command.find(u'>') != UStringView::npos) return false;
  if (std::any_of(command.begin(), command.end(), [](char16_t c) { return IsControl(c) && c != u'\t'; })) return false;
  std::vector<UString> args = SplitArguments(command);
  if (args.empty()) return true;
  return !IsRefusedWord(ProgramWord(args[0]));
}

// A file is refused when it cannot be opened as a regular file or begins with #!. It is also
// refused when it is one of the listed programs, either by device and inode (a hard link) or by
// identical bytes (a copy).
bool IsRefusedFile(const std::string &path, const std::string &shellsList) {
  struct stat st {};
  const int fd = OpenRegular(path, st);
  if (fd < 0) return true; // what cannot be read cannot be judged
  char start[2] = {};
  const bool script = st.st_size >= 2 && ReadFully(fd, start, 2) && start[0] == '#' && start[1] == '!';
  close(fd);
  if (script) return true;
  for (const std::string &program : ProgramsNotToCopy(shellsList)) {
    struct stat ps {};
    // Equal sizes are required first, so SameContent reads only files that could match.
    if (stat(program.c_str(), &ps) != 0 || !S_ISREG(ps.st_mode) || ps.st_size != st.st_size) continue;
    if ((ps.st_dev == st.st_dev && ps.st_ino == st.st_ino) || SameContent(path, program)) return true;
  }
  return false;
}

UString WithoutMailAttachments(UStringView address) {
  // The part before the first '?' is kept. Parameters are judged by their decoded name and empty
  // ones vanish, so mailto:x?subject=hi&%61ttach=f gives mailto:x?subject=hi, and with every
  // parameter dropped no '?' is left.
  const size_t query = address.find(u'?');
  if (query == UStringView::npos) return UString(address);
  UString out(address.substr(0, query));
  UStringView rest = address.substr(query + 1);
  bool first = true;
  while (true) {
    const size_t amp = rest.find(u'&');
    const UStringView parameter = rest.substr(0, amp);
    const UString name = ParameterName(parameter.substr(0, parameter.find(u'=')));
    if (name == u"attach" || name == u"attachment") {
      KelLog("Mail: an attachment parameter is dropped");
    } else if (!parameter.empty()) {
      out += first ? u'?' : u'&';
      out += parameter;
      first = false;
    }
    if (amp == UStringView::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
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

// PATH is read once here; without it SearchPath stays empty and FindOnPath finds nothing.
TLauncher::TLauncher(TSpawn spawn) : PlayerPath(ProgramPath()), fSpawn(std::move(spawn)) {
  if (const char *path = std::getenv("PATH")) SearchPath = path;
}

std::optional<std::string> TLauncher::FindOnPath(const std::string &name) const {
  size_t start = 0;
  // Because start may reach the size, a trailing ':' still yields a last, empty entry, which is
  // skipped like the others: /usr/bin::bin searches only /usr/bin.
  while (start <= SearchPath.size()) {
    size_t end = SearchPath.find(':', start);
    if (end == std::string::npos) end = SearchPath.size();
    const std::string folder = SearchPath.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would be the current folder: never looked in.
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = JoinPath(folder, name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<TLaunch> TLauncher::Plan(UStringView command, const std::string &baseFolder, bool &refused) const {
  // refused is true only for a refusal; a nullopt with refused false means nothing could be found
  // or opened, which LaunchCommands reports as a failure.
  refused = !IsCommandAllowed(command);
  if (refused) return std::nullopt;
  std::vector<UString> args = SplitArguments(command);
  if (args.empty() || args[0].empty()) return std::nullopt;

  auto opener = [&](const std::string &target) -> std::optional<TLaunch> {
    // Documents and addresses need xdg-open on PATH; without it the plan is empty, a failure
    // rather than a refusal.
    std::optional<std::string> xdg = FindOnPath("xdg-open");
    if (!xdg) return std::nullopt;
    return TLaunch{{*xdg, target}, {}, TLaunchKind::Document};
  };

  // An address written as a program opens like the web and mail actions.
  if (HasScheme(args[0], u"http://") || HasScheme(args[0], u"https://") || HasScheme(args[0], u"mailto:")) {
    // An address given as a program takes no arguments, and any further argument refuses it. Its
    // kind becomes Address, so LaunchCommands starts it without asking Consent.
    const bool mail = HasScheme(args[0], u"mailto:");
    refused = args.size() > 1 || !IsAddressAllowed(args[0], mail);
    if (refused) return std::nullopt;
    std::optional<TLaunch> launch = opener(ToUtf8(mail ? WithoutMailAttachments(args[0]) : args[0]));
    if (launch) launch->Kind = TLaunchKind::Address;
    return launch;
  }

  const std::string program = FileSystemPath(args[0]);
  struct TCandidate {
    std::string path, workingFolder;
  };
  std::vector<TCandidate> candidates;
  // Candidates come in this order: an absolute path as written, or a relative one under baseFolder
  // with baseFolder as working folder, then the bare file name beside the show. C:\Shows\intro.exe
  // thus becomes baseFolder/C:/Shows/intro.exe and then baseFolder/intro.exe. A bare name is
  // looked up on PATH first.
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
    // Only the first candidate that exists and resolves is judged: each later branch returns, so a
    // refusal does not fall through to the next candidate.
    if (!Exists(c.path)) continue;
    // The filter judges the file really started or opened, links followed: its name and
    // what it holds.
    char real[PATH_MAX];
    if (!realpath(c.path.c_str(), real)) continue;
    struct stat st {};
    const bool folder = stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    // A link named slides that resolves to a file named bash is refused by the target's word.
    // Folders skip the file check, which would refuse anything that is not regular.
    if (IsRefusedWord(ProgramWord(FromUtf8(FileNamePart(real)))) || (!folder && IsRefusedFile(real, ShellsList))) {
      KelLog("Launch refused for the file it starts: ", real);
      refused = true;
      return std::nullopt;
    }
    // Another show, packed or a project text: this player opens it, with nothing of the
    // show's own arguments (they could hold switches).
    std::string lowerReal = real;
    std::transform(lowerReal.begin(), lowerReal.end(), lowerReal.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    UString version;
    const bool project = !folder && lowerReal.ends_with(".kel");
    // A path ending in .kel counts as a project text, and any other file for which
    // ReadContainerVersion succeeds counts as a packed show. The player gets PlayerSwitches, then
    // -filename or -exename, then the unresolved path.
    if (!folder && (project || ReadContainerVersion(real, version))) {
      if (PlayerPath.empty()) return std::nullopt;
      if (args.size() > 1) KelLog("Launch: the arguments of a show are not passed: ", c.path);
      TLaunch launch{{PlayerPath}, {}, TLaunchKind::Show};
      launch.Args.insert(launch.Args.end(), PlayerSwitches.begin(), PlayerSwitches.end());
      launch.Args.push_back(project ? "-filename" : "-exename");
      launch.Args.push_back(c.path);
      return launch;
    }
    if (IsExecutableFile(c.path)) {
      TLaunch launch{{c.path}, c.workingFolder};
      for (size_t i = 1; i < args.size(); ++i) launch.Args.push_back(ToUtf8(args[i]));
      return launch;
    }
    // A document or folder opens with its associated program; launcher entries would run
    // a command of their own and are refused.
    if (lowerReal.ends_with(".desktop")) {
      refused = true;
      return std::nullopt;
    }
    if (args.size() > 1) KelLog("Launch: the arguments of a document are not passed: ", c.path);
    return opener(c.path);
  }
  return std::nullopt;
}

// Every command is planned before any starts, so a single refusal anywhere returns Refused with
// nothing started.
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
    // Empty pieces, such as the middle of a,,b, are skipped and leave the result unchanged.
    if (SplitArguments(commands[i]).empty()) continue; // nothing named
    // Address plans skip Consent; any other plan needs Consent to return true, so without a
    // Consent hook every program, show and document is declined.
    if (plans[i] && plans[i]->Kind != TLaunchKind::Address && !(Consent && Consent(*plans[i]))) {
      KelLog("Launch not allowed by the viewer: ", plans[i]->Args[0]);
      // Failed, once set, stays; between Declined and Started the later command's outcome wins,
      // and either replaces Nothing.
      if (result != TResult::Failed) result = TResult::Declined;
      continue;
    }
    if (plans[i] && fSpawn && fSpawn(*plans[i])) {
      KelLog("Launched: ", plans[i]->Args[0]);
      if (result == TResult::Nothing || result == TResult::Declined) result = TResult::Started;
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
  UString address =
      mail ? WithoutMailAttachments(AddUrlPrefix(text, {u"mailto:"})) : AddUrlPrefix(text, {u"http://", u"https://"});
  if (!IsAddressAllowed(address, mail)) {
    KelLog("Address refused: ", ToUtf8(address));
    if (OnRefused) OnRefused(kRefusedMessage);
    return TResult::Refused;
  }
  std::optional<std::string> xdg = FindOnPath("xdg-open");
  if (xdg && fSpawn && fSpawn(TLaunch{{*xdg, ToUtf8(address)}, {}, TLaunchKind::Address})) return TResult::Started;
  if (OnFailed) OnFailed(kFailedMessage + ToUtf8(address));
  return TResult::Failed;
}

} // namespace kel
