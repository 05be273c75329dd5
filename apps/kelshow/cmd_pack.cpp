// kelshow pack DIR -o OUT: builds a show container from an authoring folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "show/kel_packer.h"
#include "show/kel_unpack.h"
#include "core/stream.h"
#include "show/temp_folders.h"
#include "subcommand.h"
#include "text/ini_file.h"

namespace kel::tool {
namespace {

namespace fs = std::filesystem;

int Pack(const std::vector<std::string> &args) {
  std::string dir, out, carrier, version;
  bool haveVersion = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](std::string &target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    if (a == "-o") {
      if (!value(out)) return UsageError("pack", "-o needs a file");
    } else if (a == "--carrier") {
      if (!value(carrier)) return UsageError("pack", "--carrier needs a file");
    } else if (a == "--version") {
      if (!value(version)) return UsageError("pack", "--version needs a text");
      haveVersion = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("pack", "unknown option " + a);
    } else if (dir.empty()) {
      dir = a;
    } else {
      return UsageError("pack", "more than one DIR");
    }
  }
  if (dir.empty() || out.empty()) return UsageError("pack", "expected DIR and -o OUT");

  fs::path root(dir);
  fs::path project = root / "Project.kel";
  if (!fs::is_regular_file(project)) {
    std::cerr << "kelshow pack: " << project.string() << " not found\n";
    return 1;
  }
  TIniFile projectText;
  if (!projectText.LoadFromFile(project.string())) {
    std::cerr << "kelshow pack: " << project.string() << " cannot be read\n";
    return 1;
  }

  // Every regular file under DIR, by its relative path with "\" between folders; the
  // output itself is left out when it lies inside DIR. A link may point to a file inside
  // DIR; one that leads out of it is refused, so a folder handed over to be packed cannot
  // smuggle in files from elsewhere on the disk.
  std::error_code ec;
  fs::path outAbsolute = fs::weakly_canonical(fs::absolute(out), ec);
  const fs::path rootCanonical = fs::weakly_canonical(fs::absolute(root), ec);
  auto inside = [&](const fs::path &p) {
    auto rel = p.lexically_relative(rootCanonical);
    return !rel.empty() && *rel.begin() != "..";
  };
  std::vector<std::pair<std::string, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    fs::path p = it->path();
    fs::path canonical = fs::weakly_canonical(fs::absolute(p), ec);
    if (!inside(canonical)) {
      std::cerr << "kelshow pack: " << p.string() << " links to " << canonical.string() << ", outside "
                << root.string() << "\n";
      return 1;
    }
    if (canonical == outAbsolute || canonical.string() == outAbsolute.string() + ".part") continue;
    std::string name;
    for (const auto &part : p.lexically_relative(root)) {
      if (!name.empty()) name += '\\';
      name += part.string();
    }
    files.emplace_back(name, p);
  }
  std::sort(files.begin(), files.end());
  std::stable_partition(files.begin(), files.end(), [](const auto &f) { return f.first == "Project.kel"; });

  // The authoring step names the built show in the project text; a show without that name
  // greets its user with an error box. Only a missing or empty name is filled in.
  std::vector<uint8_t> projectBytes;
  if (projectText.ReadString(u"Main", u"opt_exefn", u"").empty()) {
    std::string named = outAbsolute.string();
    projectText.WriteString(u"Main", u"opt_exefn", FromUtf8(named));
    TMemoryStream rewritten;
    if (!projectText.SaveToStream(rewritten)) {
      std::cerr << "kelshow pack: " << project.string() << " cannot be rewritten\n";
      return 1;
    }
    projectBytes = std::move(rewritten.Bytes());
    std::cerr << "kelshow pack: Project.kel has no opt_exefn; packed with opt_exefn=" << named << "\n";
  }

  TKelPacker packer;
  if (!carrier.empty()) packer.SetCarrier(carrier);
  packer.SetVersion(haveVersion ? FromUtf8(version) : projectText.ReadString(u"Main", u"KelVersion", u""));
  for (const auto &[name, path] : files) {
    UString entry = FromUtf8(name);
    if (name == "Project.kel" && !projectBytes.empty())
      packer.AddBytes(entry, std::move(projectBytes), TKelPacker::DefaultPackMode(entry));
    else
      packer.AddFile(entry, path.string(), TKelPacker::DefaultPackMode(entry));
  }
  if (!packer.HasEntry(u"ExeGUID"))
    packer.AddBytes(u"ExeGUID", TKelPacker::ExeGuidBytes(u"{" + FromUtf8(TTempFolders::NewGuidText()) + u"}"), 0);
  packer.Write(out);

  // A show packed onto the player stays a program.
  struct stat st {};
  if (!carrier.empty() && ::stat(carrier.c_str(), &st) == 0) ::chmod(out.c_str(), st.st_mode & 07777);

  // What was written must read back.
  auto check = TKelUnpack::OpenContainer(out);
  if (!check->Valid() || !check->OpenEntry(u"Project.kel")) {
    std::cerr << "kelshow pack: " << out << " does not read back\n";
    return 1;
  }
  std::cout << out << ": " << check->Entries().size() << " entries\n";
  return 0;
}

} // namespace

KEL_SUBCOMMAND("pack", "build a show container from a folder",
               "usage: kelshow pack DIR -o OUT [--carrier FILE] [--version TEXT]\n\n"
               "Packs every file under DIR (which must hold Project.kel) into the show\n"
               "container OUT, each under its path relative to DIR with \"\\\" between\n"
               "folders. Project.kel is deflated, glyph caches (\"VectTxt2: ...\",\n"
               "\"VectTextCache: ...\") and ExeGUID are stored, everything else is\n"
               "scrambled; an ExeGUID is made when DIR has none. A project text without\n"
               "opt_exefn (or with an empty one) is packed with opt_exefn set to OUT's full\n"
               "path, as the authoring program does; the file in DIR is left as it is.\n\n"
               "  --carrier FILE  put the container behind FILE (a copy of kelviewer makes a\n"
               "                  self-playing program); default: nothing (a .KlShow file)\n"
               "  --version TEXT  the container's kelversion (default: the KelVersion of\n"
               "                  Project.kel's Main section)\n",
               Pack);

} // namespace kel::tool
