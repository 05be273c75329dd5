// Helpers of the show tests: a scratch folder per test and a container builder that
// writes the format by hand, independently of TKelPacker, so the reader is also checked
// against containers other writers make.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/crypt_stream.h"
#include "core/stream.h"
#include "show/kel_unpack.h"
#include "show/raw_deflate.h"

namespace kel::test {

inline std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }
inline std::string Text(const std::vector<uint8_t> &b) { return {b.begin(), b.end()}; }

inline std::vector<uint8_t> ReadAllOf(TStream &s) {
  s.SetPosition(0);
  return s.ReadAll();
}

// A fresh folder under the system's temporary folder, removed with the fixture.
class ScratchFolder {
public:
  ScratchFolder() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kel_show_") + info->test_suite_name() + "_" + info->name();
    for (char &c : name)
      if (c == '/') c = '_';
    fPath = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(fPath);
    std::filesystem::create_directories(fPath);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  std::string Path(const std::string &relative = {}) const {
    return relative.empty() ? fPath.string() : (fPath / relative).string();
  }
  std::string Write(const std::string &relative, const std::vector<uint8_t> &bytes) const {
    auto p = fPath / relative;
    std::filesystem::create_directories(p.parent_path());
    WriteFileBytes(p.string(), bytes.data(), bytes.size());
    return p.string();
  }
  std::string Write(const std::string &relative, const std::string &text) const {
    return Write(relative, Bytes(text));
  }

private:
  std::filesystem::path fPath;
};

// Builds a container byte by byte: carrier, entries, directory, trailer.
class ContainerBuilder {
public:
  struct Entry {
    std::string name;
    std::vector<uint8_t> content; // as the player reads it
    int packMode = 0;
    std::string extraLines;       // more lines for the entry's section
    bool writePm = true;
  };

  std::vector<uint8_t> carrier;
  std::vector<Entry> entries;
  std::string protectionExtra; // more lines for $protection$
  std::string version = "5.6";
  bool trailing = true;        // write the trailing int64
  bool writeStrucpos = true;
  std::string rawDirectory;    // used instead of the generated directory when not empty

  void Add(std::string name, std::string content, int packMode = 0) {
    entries.push_back({std::move(name), Bytes(content), packMode, {}, true});
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out = carrier;
    std::string dir = "\xEF\xBB\xBF";
    for (const auto &e : entries) {
      std::vector<uint8_t> stored = e.content;
      if (e.packMode == 1) stored = RawDeflate(e.content.data(), e.content.size());
      if (e.packMode == 2) {
        TMemoryStream none;
        TCryptStream(&none, std::string(kContainerScramblingKey), false)
            .Scramble(stored.data(), static_cast<int64_t>(stored.size()), 0);
      }
      std::string section = e.name;
      for (char &c : section) c = c == '[' ? '<' : c == ']' ? '>' : c;
      dir += "[" + section + "]\r\n_ps=" + std::to_string(out.size()) + "\r\n_sz=" +
             std::to_string(stored.size()) + "\r\n";
      if (e.writePm && e.packMode) dir += "_pm=" + std::to_string(e.packMode) + "\r\n";
      dir += e.extraLines;
      dir += "\r\n";
      out.insert(out.end(), stored.begin(), stored.end());
    }
    int64_t d = static_cast<int64_t>(out.size());
    dir += "[$protection$]\r\nkelversion=" + version + "\r\n";
    if (writeStrucpos) dir += "strucpos=" + std::to_string(d) + "\r\n";
    dir += protectionExtra;
    std::string text = rawDirectory.empty() ? dir : rawDirectory;
    std::vector<uint8_t> packed = RawDeflate(text.data(), text.size());
    out.insert(out.end(), packed.begin(), packed.end());
    PutInt64(out, d);
    out.insert(out.end(), {'.', 'd', 'n', 'e'});
    if (trailing) PutInt64(out, static_cast<int64_t>(out.size()));
    return out;
  }

  static void PutInt64(std::vector<uint8_t> &out, int64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
};

} // namespace kel::test
