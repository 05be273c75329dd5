// kel_make_nav_skin DIR: writes the tests' two navigation skins with their pictures, for
// the window tests: DIR/classic/classic.ini and DIR/video/video.ini (PNG pictures beside).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "image/png_writer.h"
#include "nav_fixtures.h"

// Returns 2 for a wrong argument count, 1 at the first picture that cannot be written (files
// already written stay), and 0 otherwise.
int main(int argc, char **argv) {
  using namespace kel;
  if (argc != 2) {
    std::cerr << "usage: kel_make_nav_skin DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  struct TSkin {
    const char *folder, *file;
    std::string text;
    void (*pictures)(test::TPictureShelf &, const UString &);
  } skins[] = {{"classic", "classic.ini", test::ClassicSkinText(), test::ClassicPictures},
               {"video", "video.ini", test::VideoSkinText(), test::VideoPictures}};
  for (const TSkin &skin : skins) {
    std::filesystem::create_directories(dir / skin.folder);
    // Written in binary mode so the skin text's line ends reach the file unchanged.
    std::ofstream(dir / skin.folder / skin.file, std::ios::binary) << skin.text;
    test::TPictureShelf shelf;
    // The shelf is filled under an empty prefix, and each picture is then saved under its name
    // beside the skin's ini file.
    skin.pictures(shelf, u"");
    for (const auto &[name, picture] : shelf.pictures)
      if (!WritePngFile(*picture, (dir / skin.folder / ToUtf8(name)).string())) {
        std::cerr << "kel_make_nav_skin: cannot write " << ToUtf8(name) << "\n";
        return 1;
      }
  }
  return 0;
}
