/*
 * Checks the process-wide log: nothing is written until a sink or file is opened, values are
 * formatted into lines with optional prefixes, and a file log is framed by start and stop banners
 * with CRLF line ends. Each test closes the shared instance so the next one starts from a closed
 * log.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/stream.h"

namespace kel {
namespace {

TEST(Log, DiscardsUntilOpened) {
  TKelLog &log = TKelLog::Instance();
  log.Close();
  EXPECT_FALSE(log.Enabled());
  KelLog("nothing ", 1); // must be harmless
}

TEST(Log, FormatsValuesAndPrefixes) {
  TKelLog &log = TKelLog::Instance();
  std::vector<std::string> lines;
  // Each KelLog call becomes one entry in lines, as the expected count of six shows.
  log.OpenSink([&](std::string_view l) { lines.emplace_back(l); });
  KelLog("TKelEngine: OpenShow Async");
  KelLog("Open from new position>>>>>>>> ", 1500.5);
  KelLog("flags ", true, " ", false);
  KelLog("list ", std::vector<int>{1, 2, 3});
  KelLog("name ", std::u16string(u"\u00e9"));
  log.SetTimePrefix(true);
  log.SetThreadPrefix(true);
  KelLog("prefixed");
  log.SetTimePrefix(false);
  log.SetThreadPrefix(false);
  log.Close();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "TKelEngine: OpenShow Async");
  EXPECT_EQ(lines[1], "Open from new position>>>>>>>> 1500.5");
  EXPECT_EQ(lines[2], "flags True False");
  EXPECT_EQ(lines[3], "list 1, 2, 3");
  EXPECT_EQ(lines[4], "name \xC3\xA9");
  // With both prefixes on, the line starts with '#' and a number, then a bracketed number, before
  // the text.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex("#[0-9]+ \\[[0-9]+\\] prefixed"))) << lines[5];
}

TEST(Log, FileHasMarkBannersAndCrLf) {
  auto path = std::filesystem::temp_directory_path() / "kel_log_test.log";
  TKelLog &log = TKelLog::Instance();
  log.OpenFile(path.string());
  log.WriteStartBanner("/opt/show/kelviewer");
  KelLog("entry");
  log.WriteStopBanner();
  log.Close();
  auto bytes = ReadFileBytes(path.string());
  std::filesystem::remove(path);
  std::string text(bytes.begin(), bytes.end());
  std::string eq(64, '='), dash(64, '-');
  // Three fixed leading bytes, a rule of 64 '=' around the program path and start time, the entry,
  // a blank line, then a rule of 64 '-' around the stop time and elapsed milliseconds.
  std::regex shape("\xEF\xBB\xBF\r\n" + eq + "\r\nProgram : /opt/show/kelviewer\r\n"
                   "started : [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n" +
                   eq + "\r\nentry\r\n\r\n" + dash +
                   "\r\nProgram stoped : [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9:]{8} \\(work time : [0-9]+ ms\\)\r\n" +
                   dash + "\r\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

} // namespace
} // namespace kel
