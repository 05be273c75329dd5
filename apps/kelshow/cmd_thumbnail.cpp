// kelshow thumbnail SHOW -o OUT.png [--size N]: the show's first slide as a file manager
// shows it, longest side N. A show that cannot be opened or drawn leaves OUT untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "export/show_thumbnail.h"
#include "image/bitmap.h"
#include "image/png_writer.h"
#include "show_input.h"
#include "subcommand.h"
#include "ui/kel_password_dialog.h"

namespace kel::tool {
namespace {

// Writes the whole file beside OUT and renames it over OUT, so a reader never sees half a
// picture and a failure leaves OUT as it was.
bool WriteWhole(const std::vector<uint8_t> &bytes, const std::string &path) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool written = done == bytes.size() && ::fchmod(fd, 0644) == 0; // mkstemp makes it private
  written = ::close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

int Thumbnail(const std::vector<std::string> &args) {
  std::string show, output;
  int side = TShowThumbnail::kDefaultSide;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&]() -> const std::string * { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--size" || a == "-s") {
      const std::string *v = value();
      char end = 0;
      if (!v || std::sscanf(v->c_str(), "%d%c", &side, &end) != 1 || side < 1 || side > TShowThumbnail::kMaxSide)
        return UsageError("thumbnail", "--size needs a number of pixels from 1 to 4096");
    } else if (a == "-o") {
      const std::string *v = value();
      if (!v || v->empty()) return UsageError("thumbnail", "-o needs a file name");
      output = *v;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("thumbnail", "unknown option " + a);
    } else if (show.empty()) {
      show = a;
    } else {
      return UsageError("thumbnail", "expected one SHOW");
    }
  }
  if (show.empty() || output.empty()) return UsageError("thumbnail", "expected SHOW and -o");

  TOpenShow opened = OpenShowForCommand(show, "kelshow thumbnail: ");
  if (!opened.model) return 1;
  // A file manager asks without anyone's say: a show behind a password keeps its slides
  // to itself (no runner, so the check refuses exactly the protected shows).
  if (!AccessCheck(opened.locator->ProjectText(), nullptr)) {
    std::cerr << "kelshow thumbnail: the show is protected by a password\n";
    return 1;
  }
  std::string error;
  std::unique_ptr<TBitmap> picture = TShowThumbnail::Draw(*opened.model, side, error);
  std::vector<uint8_t> png;
  if (!picture || !EncodePng(*picture, png)) {
    std::cerr << "kelshow thumbnail: " << (error.empty() ? "cannot encode the picture" : error) << "\n";
    return 1;
  }
  if (!WriteWhole(png, output)) {
    std::cerr << "kelshow thumbnail: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

} // namespace

KEL_SUBCOMMAND("thumbnail", "draw a show's first slide as a small PNG, for file managers",
               "usage: kelshow thumbnail SHOW -o OUT.png [--size N]\n\n"
               "Draws the first slide of SHOW (a container or a plain project text) as it\n"
               "stands once its opening transition is over, offscreen, with its longest\n"
               "side N pixels (default 256, at most 4096), and writes it to OUT as PNG.\n"
               "A show that cannot be opened or drawn, or that is protected by a password,\n"
               "exits with status 1 and leaves OUT as it was. The installed thumbnailer entry (kelshow.thumbnailer) lets file\n"
               "managers show each show this way.\n",
               Thumbnail);

} // namespace kel::tool
