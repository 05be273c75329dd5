// The show container: opening a 10 000-entry directory and finding every name; streaming a
// 200 MB scrambled entry as the player reads it (small pieces with the progress callback).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/crypt_stream.h"
#include "core/load_progress.h"
#include "show/file_accessor.h"
#include "show/kel_packer.h"
#include "show/kel_unpack.h"
#include "show/packed_file_source.h"

namespace {

// Two hundred MiB, 209 715 200 bytes. The fixture writes exactly 200 pieces of 1 MiB to reach it,
// and ReadAll compares its byte count against it.
constexpr int kEntries = 10000;
constexpr int64_t kBigEntry = 200LL << 20;

// The process id in the name keeps runs of the benchmark that overlap in time from sharing or
// removing each other's files.
std::string TempPath(const char *name) {
  return "/tmp/kel_show_bench_" + std::to_string(::getpid()) + "_" + name;
}

// Numbering from 100000 gives six-digit suffixes (100000 to 109999). Every name has the same
// length and the same long prefix, and the names differ only in their last digits.
kel::UString EntryName(int i) {
  return u"C:\\Users\\Author\\Shows\\Holiday 2024\\media\\IMG_" + kel::FromUtf8(std::to_string(100000 + i)) + u".jpg";
}

// Files made once per run and removed at exit.
struct Fixtures {
  std::string many = TempPath("many.KlShow");
  std::string big = TempPath("big.KlShow");
  std::string bigSource = TempPath("big.bin");
  // The members' initialisers have already set the three paths before this body writes to them.
  Fixtures() {
    kel::TKelPacker packer;
    packer.AddBytes(u"Project.kel", {'[', 'M', 'a', 'i', 'n', ']'}, 1);
    // Each entry holds 16 bytes, all equal to the low byte of i.
    for (int i = 0; i < kEntries; ++i) packer.AddBytes(EntryName(i), std::vector<uint8_t>(16, uint8_t(i)), 2);
    packer.Write(many);

    // A 1 MiB pattern, i * 31 truncated to a byte, repeated to fill the big entry.
    std::vector<uint8_t> piece(1 << 20);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 31);
    FILE *f = std::fopen(bigSource.c_str(), "wb");
    for (int64_t done = 0; done < kBigEntry; done += static_cast<int64_t>(piece.size()))
      std::fwrite(piece.data(), 1, piece.size(), f);
    std::fclose(f);
    kel::TKelPacker bigPacker;
    bigPacker.AddFile(u"video.avi", bigSource, 2);
    bigPacker.Write(big);
    // Only the packed container is kept; the raw source is deleted once Write has returned.
    std::remove(bigSource.c_str());
  }
  ~Fixtures() {
    std::remove(many.c_str());
    std::remove(big.c_str());
  }
};

// A function-local static: the files are built on the first call, inside the first benchmark that
// needs them, and the destructor removes them at exit.
Fixtures &Files() {
  static Fixtures f;
  return f;
}

void BM_OpenDirectory10000(benchmark::State &state) {
  const std::string &path = Files().many;
  for (auto _ : state) {
    // The container is opened and destroyed inside each iteration, so both costs are timed.
    auto unpack = kel::TKelUnpack::OpenContainer(path);
    if (!unpack->Valid()) state.SkipWithError("container not valid");
    benchmark::DoNotOptimize(unpack);
  }
}
BENCHMARK(BM_OpenDirectory10000)->Unit(benchmark::kMillisecond);

void BM_OpenDirectoryAndFindEveryName(benchmark::State &state) {
  const std::string &path = Files().many;
  std::vector<kel::UString> names;
  for (int i = 0; i < kEntries; ++i) names.push_back(EntryName(i));
  for (auto _ : state) {
    auto unpack = kel::TKelUnpack::OpenContainer(path);
    kel::TEntryInfo entry;
    int found = 0;
    // FindEntry's result is added as an integer, so found counts the hits.
    for (const auto &n : names) found += unpack->FindEntry(n, entry);
    if (found != kEntries) state.SkipWithError("names missing");
  }
}
BENCHMARK(BM_OpenDirectoryAndFindEveryName)->Unit(benchmark::kMillisecond);

void ReadAll(kel::TStream &s, std::vector<uint8_t> &buffer, benchmark::State &state) {
  int64_t total = 0;
  for (;;) {
    // Reads until Read returns zero or less, then the total must equal the entry size.
    int64_t n = s.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    total += n;
  }
  if (total != kBigEntry) state.SkipWithError("short read");
}

// Entry stream alone: window with 256-byte pieces and the callback, unscrambling.
void BM_ReadScrambledEntry200MB(benchmark::State &state) {
  // Argument 0 or 1 selects the progress mode. It is put back to 0 at the end so later benchmarks
  // run in the default mode.
  kel::SetLoadProgressMode(static_cast<int>(state.range(0)));
  auto unpack = kel::TKelUnpack::OpenContainer(Files().big);
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    auto s = unpack->OpenEntry(u"video.avi");
    ReadAll(*s, buffer, state);
  }
  state.SetBytesProcessed(state.iterations() * kBigEntry);
  kel::SetLoadProgressMode(0);
}
BENCHMARK(BM_ReadScrambledEntry200MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Through the accessor, as every show file is read (a second window over the entry).
void BM_ReadScrambledEntryThroughAccessor200MB(benchmark::State &state) {
  kel::TFileAccessor accessor(kel::MakeRef<kel::TPackedFileSource>(kel::TKelUnpack::OpenContainer(Files().big)));
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    // The name is in a different case from the packed "video.avi", so this read goes through the
    // accessor's name matching.
    auto s = accessor.Open(u"VIDEO.AVI");
    ReadAll(*s, buffer, state);
  }
  state.SetBytesProcessed(state.iterations() * kBigEntry);
}
BENCHMARK(BM_ReadScrambledEntryThroughAccessor200MB)->Unit(benchmark::kMillisecond);

// The unscrambling alone, in memory.
void BM_Unscramble(benchmark::State &state) {
  std::vector<uint8_t> data(16 << 20, 0x5A);
  kel::TMemoryStream none;
  kel::TCryptStream crypt(&none, std::string(kel::kContainerScramblingKey), false);
  int64_t position = 7;
  for (auto _ : state) {
    // The position moves on by one each pass, so each pass starts the key stream at a different
    // offset.
    crypt.Scramble(data.data(), static_cast<int64_t>(data.size()), position++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Unscramble)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
