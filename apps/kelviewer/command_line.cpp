/*
 * Handles the viewer's informational flags and works out where the file log goes. PrintInfoIfAsked
 * scans the arguments for a help or version flag and prints the usage text or version. LogFilePath
 * takes an explicit -filelog=PATH as it is. Otherwise it builds the XDG state folder path and
 * creates each missing folder on it before returning the log file's path.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace kel {

namespace {

// The complete text printed for --help, -help or -h, on standard output. It lists the exit
// statuses, keys and environment variables (KEL_DIALOGS, KEL_CAPTURE) that scripted runs rely on.
const char kUsage[] =
    "usage: kelviewer [SHOW] [options]\n"
    "       kelviewer [-exename FILE | -filename PROJECT.kel] [-slide N | -time MS]\n"
    "                 [-display N] [-desktopalign] [-resize] [-cover]\n"
    "                 [-log | -filelog | -filelog=PATH] [-norun | -allowrun]\n"
    "       kelviewer --help | --version\n\n"
    "Plays a slideshow: SHOW is a show container (\".KlShow\", or a copy of the player\n"
    "with a show appended) or a project text (\".kel\"). Without a show the player plays\n"
    "the show appended to its own file. SHOW and the options may come in any order;\n"
    "relative paths are taken from the current folder.\n\n"
    "  -exename FILE      play the show container FILE\n"
    "  -filename FILE     play the project text FILE with its media beside it\n"
    "  -slide N           start at slide N (from 1)\n"
    "  -time MS           start at MS milliseconds\n"
    "  -display N         play on monitor N (from 1)\n"
    "  -desktopalign      centre the window on all monitors together\n"
    "  -resize            a framed window may be resized\n"
    "  -cover             fill the window, cutting the slide's edges\n"
    "  -log               write the player's log to standard error\n"
    "  -filelog           write it to $XDG_STATE_HOME/kelviewer/kelviewer.log\n"
    "                     (default ~/.local/state/kelviewer/kelviewer.log)\n"
    "  -filelog=PATH      write it to PATH\n"
    "  -norun             start no program or document the show asks for (logged)\n"
    "  -allowrun          start them without asking (kiosks); the filter still holds\n\n"
    "keys (a show may lock all but Escape and F1):\n"
    "  Right, Page Down, Media Next     next slide (the transition plays; paused, after it)\n"
    "  Left, Page Up, Media Previous    previous slide\n"
    "  Home / End                       first / last slide\n"
    "  Space, Pause, Ctrl+P, Play       pause, or play on\n"
    "  Media Stop                       stop: pause at the start\n"
    "  F1                               the show's help dialog\n"
    "  Escape                           close the open dialog, else end the show\n"
    "  mouse wheel                      700 ms back or on a notch; with Ctrl, a slide\n"
    "  Volume Up / Down, Mute           step the show's volume; mute it and give it back\n"
    "Clicks act on the show's buttons, texts and navigation bar; what the left, right\n"
    "and double click do besides is the show's choice. Closing the window ends the show.\n\n"
    "Remote control: while it plays, the player is a media player of the desktop (MPRIS,\n"
    "org.mpris.MediaPlayer2.kelviewer, or .instance<pid> beside another one on the\n"
    "session bus): media keys, playerctl or a phone go to the next or previous slide,\n"
    "pause and play, seek in show time, set the show's volume; stop ends the show.\n\n"
    "A show's print button or action opens the print dialog: print the picture on screen\n"
    "(or only the slide's main picture) fitted to a page, save it to a file (when the\n"
    "show allows it), or change the printer. A show protected by a password asks for it\n"
    "before it opens; a wrong one, or Escape, ends the player.\n\n"
    "A show that asks to start a program, or to open one of its documents, first asks\n"
    "you in a box that shows the command exactly as it will run: Run, Don't run (the\n"
    "default; Escape and the close box too) or Always for this show (kept for that\n"
    "command and that exact show in $XDG_CONFIG_HOME/kelviewer/, by default\n"
    "~/.config/kelviewer/; a changed show asks again). The show pauses meanwhile.\n"
    "Web pages and mail open without asking (mail without attached files). Names\n"
    "without a full path are looked for in the show's own folder. Shells, interpreters,\n"
    "scripts, the loader, programs that run other programs (env, nohup, terminals...)\n"
    "and copies of a shell are never started, whatever the answer or -allowrun. Where\n"
    "nobody can be asked (no display, KEL_DIALOGS=stderr) nothing starts.\n\n"
    "environment: KEL_DIALOGS=stderr  error boxes on standard error only\n"
    "             KEL_DIALOGS=script:FILE  dialogs answered from FILE, one line each:\n"
    "               dialog STEP; STEP...  (edit N TEXT, check N on|off, press ID,\n"
    "               enter, escape, close), save PATH|cancel, printer ok|cancel,\n"
    "               print FILE.pdf|cancel, run yes|no|always\n"
    "             KEL_CAPTURE=MS=FILE.png;...  frames on screen at show times (MS=print:\n"
    "               the print dialog at that time)\n\n"
    "exit status: 0 the show ended or was closed, 1 it could not be opened or played,\n"
    "2 no display (or no OpenGL 3.3), 128+N ended by signal N (SIGTERM, SIGINT, SIGHUP).\n";

} // namespace

bool PrintInfoIfAsked(const std::vector<std::string> &args) {
  // Starts at 1 because args[0] is the program's own name. The first help or version flag found
  // decides which is printed, and the remaining arguments are ignored.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-help" || args[i] == "-h") {
      std::cout << kUsage;
      return true;
    }
    if (args[i] == "--version" || args[i] == "-version") {
      std::cout << "kelviewer " KEL_VERSION "\n";
      return true;
    }
  }
  return false;
}

std::string LogFilePath(const TCommandsStorage &commands, std::string &error) {
  error.clear();
  // An explicit -filelog=PATH is returned unchanged. No folder is made for it and relative paths
  // stay relative.
  if (const TCommandItem *given = commands.Item(u"filelog")) return ToUtf8(given->Text());
  std::string folder;
  // A relative XDG_STATE_HOME is ignored, as the XDG rules require absolute paths, and HOME's
  // default is used instead.
  if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    folder = state;
  } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
    folder = std::string(home) + "/.local/state";
  } else {
    error = "no folder for the log: neither XDG_STATE_HOME nor HOME is set";
    return {};
  }
  folder += "/kelviewer";
  // Every missing folder on the way is made private to the user, as the XDG folders are.
  std::error_code ec;
  std::filesystem::path upTo;
  // Walks the path one component at a time. For "/home/u/.local/state/kelviewer", upTo becomes
  // "/", "/home", "/home/u" and so on, and only components that are not already directories are
  // created.
  for (const auto &piece : std::filesystem::path(folder)) {
    upTo /= piece;
    if (std::filesystem::is_directory(upTo, ec)) continue;
    // EEXIST is tolerated, so a folder created by another process between the check and mkdir does
    // not fail the run.
    if (::mkdir(upTo.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the log's folder " + upTo.string() + ": " + std::strerror(errno);
      return {};
    }
  }
  return folder + "/kelviewer.log";
}

} // namespace kel
