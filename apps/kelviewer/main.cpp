// kelviewer: the show player.
#include <cstring>
#include <iostream>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::cout << "kelviewer " KEL_VERSION "\n";
      return 0;
    }
  }
  std::cerr << "kelviewer " KEL_VERSION ": playing shows is not available in this build yet\n";
  return 1;
}
