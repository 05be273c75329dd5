// A stub program for the launch tests: it appends the name it was started under, its
// working folder and each argument ("[ARG]") to the file KEL_RECORD_FILE names. A real
// program, not a script: the launcher refuses scripts.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  const char *path = std::getenv("KEL_RECORD_FILE");
  if (!path || !*path) return 2;
  FILE *out = std::fopen(path, "a");
  if (!out) return 3;
  const char *name = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  char cwd[PATH_MAX] = "?";
  if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
  std::fprintf(out, "%s %s\n", name ? name + 1 : (argc > 0 ? argv[0] : "?"), cwd);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 4;
}
