// Show containers from any source: open, list, read every entry, load the show's maps and
// the startup text, open names through the accessor.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/stream.h"
#include "show/file_accessor.h"
#include "show/kel_show_locator.h"
#include "show/kel_unpack.h"
#include "show/packed_file_source.h"
#include "show/raw_deflate.h"
#include "show/startup_transformation.h"

namespace {

std::string ScratchPath() {
  static const std::string path = "/tmp/kel_show_fuzz_" + std::to_string(::getpid()) + ".bin";
  return path;
}

void ReadSome(kel::TStream &s) {
  uint8_t buffer[4096];
  int64_t total = 0;
  while (total < (1 << 20)) {
    int64_t n = s.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    total += n;
  }
  s.SetPosition(s.Size() / 2);
  s.Read(buffer, sizeof buffer);
}

void Exercise(const std::string &path) {
  std::unique_ptr<kel::TKelUnpack> unpack;
  try {
    unpack = kel::TKelUnpack::OpenContainer(path);
  } catch (const kel::EDecompressionError &) {
    return;
  }
  if (!unpack->Valid()) return;
  for (const auto &[name, entry] : unpack->Entries()) {
    // A listed entry need not be found again by its name: a section name may hold a
    // literal "[" or repeat another one.
    kel::TEntryInfo again;
    unpack->FindEntry(name, again);
    // Deflated entries are inflated whole; keep the fuzzer's memory small.
    if (entry.packMode == 1 && entry.size > (64 << 10)) continue;
    try {
      if (auto s = unpack->OpenEntry(name)) ReadSome(*s);
    } catch (const std::exception &) {
      // refused entries: beyond the end, not inflating
    }
  }
  auto accessor = new kel::TFileAccessor(kel::MakeRef<kel::TPackedFileSource>(std::move(unpack)));
  kel::TKelShowLocator locator(accessor, kel::kProjectEntryName, true);
  if (kel::TIniFile *text = locator.ProjectText()) {
    kel::TIniFile startup;
    kel::BuildStartupText(*text, startup);
    if (auto *source = dynamic_cast<kel::TMappedFileSource *>(accessor->Source())) {
      int n = 0;
      for (const auto &[name, replacements] : source->FileMap()) {
        if (++n > 50) break;
        if (auto s = accessor->Open(name)) ReadSome(*s);
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string path = ScratchPath();
  if (!kel::WriteFileBytes(path, data, size)) return 0;
  Exercise(path);
  ::unlink(path.c_str());
  return 0;
}
