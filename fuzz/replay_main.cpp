// Replays a fuzz target's seed corpus: every file under the given folders (or the given
// files) goes once through LLVMFuzzerTestOneInput. The test run uses this driver, so the
// corpora are checked on every build without a fuzzing engine.
//   replay_NAME [--slowest N] FOLDER|FILE...
// --slowest N also lists the N inputs that took longest, with their times, to find what
// holds a fuzzer back.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::pair<double, std::string>> gTimes; // milliseconds, file

int RunFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto start = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  gTimes.emplace_back(took.count(), path.string());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  int count = 0;
  size_t slowest = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--slowest") == 0 && i + 1 < argc) {
      slowest = std::strtoul(argv[++i], nullptr, 10);
      continue;
    }
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto &e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) count += RunFile(e.path());
    } else if (std::filesystem::is_regular_file(p)) {
      count += RunFile(p);
    } else {
      std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
      return 1;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  double total = 0;
  for (const auto &t : gTimes) total += t.first;
  std::printf("replayed %d inputs in %.1f ms\n", count, total);
  std::sort(gTimes.begin(), gTimes.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (size_t i = 0; i < slowest && i < gTimes.size(); ++i)
    std::printf("%10.2f ms  %s\n", gTimes[i].first, gTimes[i].second.c_str());
  return 0;
}
