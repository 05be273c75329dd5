/*
 * Checks consent to run programs from a show. TRunConsent either asks a callback or applies a
 * policy, and TConsentStore keeps "always" answers in an allowed-programs file. Each entry is
 * keyed by the show's content hash and a digest of the command. The fixture points each consent at
 * a store in its own temporary folder and counts how often the callback was asked. Store tests
 * write hand-made files to show that malformed or oversized content grants nothing, and the last
 * test checks how the configuration folder is chosen from the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/run_consent.h"
#include "platform/content_hash.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

class RunConsentTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fs::temp_directory_path() /
           ("kel_consent_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
    Write("show.KlShow", "show one");
  }
  void TearDown() override { fs::remove_all(fDir); }
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(fDir / name, std::ios::binary) << text;
  }
  std::string Path(const std::string &name) const { return (fDir / name).string(); }
  // A consent over a store in the test's folder; counts the questions.
  TRunConsent Consent(TRunAnswer answer) {
    // Each consent gets a fresh store object on the same folder, so a remembered answer can only
    // come from the file on disk.
    TRunConsent consent(TConsentStore(Path("config/kelviewer")), [this, answer](const TLaunch &) {
      ++fAsked;
      return answer;
    });
    // Answers are tied to the show's content, not to its name.
    consent.SetShow(Path("show.KlShow"));
    return consent;
  }

  fs::path fDir;
  int fAsked = 0;
};

// One program with a single argument that contains a space, and no working folder.
const TLaunch kTool{{"/usr/bin/tool", "a b"}, "", TLaunchKind::Program};

TEST(ContentHash, Sha256) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing path and a directory both give no hash.
  EXPECT_EQ(FileSha256Hex("/nonexistent/kel"), std::nullopt);
  EXPECT_EQ(FileSha256Hex("/"), std::nullopt); // not a regular file
}

TEST(ContentHash, CommandDigestsTellEveryPartApart) {
  // Each variant differs from kTool in one way: the argument split, an extra empty argument, the
  // working folder, the kind, or program and argument joined into one string. Every pair must
  // digest differently.
  const TLaunch variants[] = {
      kTool,
      {{"/usr/bin/tool", "a", "b"}, "", TLaunchKind::Program},
      {{"/usr/bin/tool", "a b", ""}, "", TLaunchKind::Program},
      {{"/usr/bin/tool", "a b"}, "/shows", TLaunchKind::Program},
      {{"/usr/bin/tool", "a b"}, "", TLaunchKind::Document},
      {{"/usr/bin/tool a b"}, "", TLaunchKind::Program},
  };
  for (size_t i = 0; i < std::size(variants); ++i)
    for (size_t j = i + 1; j < std::size(variants); ++j)
      EXPECT_NE(TConsentStore::CommandDigest(variants[i]), TConsentStore::CommandDigest(variants[j])) << i << " " << j;
  // A copy digests the same, so the digest depends only on content.
  EXPECT_EQ(TConsentStore::CommandDigest(kTool), TConsentStore::CommandDigest(TLaunch(kTool)));
}

TEST_F(RunConsentTest, AlwaysIsRememberedForThisCommandAndThisShowOnly) {
  TRunConsent always = Consent(TRunAnswer::Always);
  EXPECT_TRUE(always.Decide(kTool));
  EXPECT_EQ(fAsked, 1);
  struct stat st {};
  // The file is readable and writable by its owner only, and its folder is private to the owner.
  ASSERT_EQ(stat(Path("config/kelviewer/allowed-programs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(Path("config/kelviewer").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another run of the same show: not asked again, whatever it would answer.
  TRunConsent later = Consent(TRunAnswer::No);
  // No question is asked, because the remembered answer settles it.
  EXPECT_TRUE(later.Decide(kTool));
  EXPECT_EQ(fAsked, 1);
  // Another command is asked about.
  EXPECT_FALSE(later.Decide({{"/usr/bin/tool", "a", "b"}, "", TLaunchKind::Program}));
  EXPECT_EQ(fAsked, 2);
  // A changed show asks again.
  Write("show.KlShow", "show one, changed");
  // The show's bytes changed, so its hash no longer matches.
  TRunConsent changed = Consent(TRunAnswer::No);
  EXPECT_FALSE(changed.Decide(kTool));
  EXPECT_EQ(fAsked, 3);
  // Another show with the same command too.
  Write("other.KlShow", "show one");
  Write("show.KlShow", "show two");
  // other.KlShow now has the first show's old content, but the consent is set for show.KlShow,
  // whose new content has no entry.
  TRunConsent other = Consent(TRunAnswer::Yes);
  EXPECT_TRUE(other.Decide(kTool));
  EXPECT_EQ(fAsked, 4);
  // "Run" alone is not remembered.
  EXPECT_TRUE(other.Decide(kTool));
  EXPECT_EQ(fAsked, 5);
  // The first show, back as it was: still remembered.
  Write("show.KlShow", "show one");
  TRunConsent back = Consent(TRunAnswer::No);
  EXPECT_TRUE(back.Decide(kTool));
  EXPECT_EQ(fAsked, 5);
}

TEST_F(RunConsentTest, PoliciesDecideWithoutAsking) {
  TRunConsent never = Consent(TRunAnswer::Always);
  // Never refuses and Always allows without calling the asker, even when the asker would answer
  // otherwise.
  never.Policy = TRunPolicy::Never;
  EXPECT_FALSE(never.Decide(kTool));
  TRunConsent always = Consent(TRunAnswer::No);
  always.Policy = TRunPolicy::Always;
  EXPECT_TRUE(always.Decide(kTool));
  EXPECT_EQ(fAsked, 0);
  EXPECT_FALSE(fs::exists(Path("config"))) << "nothing is remembered by a policy";
  // Without anyone to ask, no.
  TRunConsent nobody(TConsentStore(Path("config/kelviewer")), nullptr);
  EXPECT_FALSE(nobody.Decide(kTool));
}

TEST_F(RunConsentTest, AStoreThatCannotBeReadRemembersNothing) {
  TConsentStore store(Path("config/kelviewer"));
  // A line is the show hash, a space, the command digest and a newline.
  const std::string show = *FileSha256Hex(Path("show.KlShow"));
  const std::string line = show + " " + TConsentStore::CommandDigest(kTool) + "\n";
  struct Case {
    const char *name;
    std::string text;
    bool allowed;
  } cases[] = {
      {"valid", line, true},
      {"among garbage", "garbage\n\x01\x02\n" + line + "zz\n", true},
      {"no line end", line.substr(0, line.size() - 1), true},
      {"upper case", [&] {
         std::string upper = line;
         for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }(), false},
      {"a third word", show + " " + TConsentStore::CommandDigest(kTool) + " x\n", false},
      {"cut short", line.substr(0, 100), false},
      {"too long to read", line + std::string(TConsentStore::kMaxFileBytes, '#'), false},
      {"binary", std::string(300, '\0') + "\xff\xfe", false},
  };
  // Every case replaces the whole file. Only the cases that contain an intact lowercase line of
  // exactly two words grant consent, and a file over kMaxFileBytes is not used.
  for (const Case &c : cases) {
    fs::remove_all(Path("config"));
    fs::create_directories(Path("config/kelviewer"));
    Write("config/kelviewer/allowed-programs", c.text);
    EXPECT_EQ(store.Allowed(show, kTool), c.allowed) << c.name;
  }
  // A folder where the file should be, and no folder at all.
  fs::remove_all(Path("config"));
  EXPECT_FALSE(store.Allowed(show, kTool));
  fs::create_directories(Path("config/kelviewer/allowed-programs"));
  EXPECT_FALSE(store.Allowed(show, kTool));
  EXPECT_FALSE(store.Remember(show, kTool)) << "cannot replace a folder";
  // Remembering over garbage keeps only good lines and the new one.
  fs::remove_all(Path("config"));
  fs::create_directories(Path("config/kelviewer"));
  Write("config/kelviewer/allowed-programs", "garbage\n");
  // Remember rewrites the file and drops the garbage line, so the file ends up as exactly one
  // line.
  EXPECT_TRUE(store.Remember(show, kTool));
  std::ifstream in(Path("config/kelviewer/allowed-programs"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), line);
  // No configuration folder known: nothing kept, nothing found.
  TConsentStore none("");
  EXPECT_FALSE(none.Remember(show, kTool));
  EXPECT_FALSE(none.Allowed(show, kTool));
  // A show whose content cannot be read is asked about every time.
  TRunConsent unreadable = Consent(TRunAnswer::Always);
  // missing.KlShow has no hash, so Always cannot be stored and the asker is called each time.
  unreadable.SetShow(Path("missing.KlShow"));
  EXPECT_TRUE(unreadable.Decide(kTool));
  EXPECT_TRUE(unreadable.Decide(kTool));
  EXPECT_EQ(fAsked, 2);
}

TEST(ConsentStore, TheUsersConfigurationFolder) {
  const char *savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char *savedHome = std::getenv("HOME");
  const std::string config = savedConfig ? savedConfig : "", home = savedHome ? savedHome : "";
  // Both variables are set to known values here and restored at the end.
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(TConsentStore::DefaultFolder(), "/cfg/kelviewer");
  setenv("XDG_CONFIG_HOME", "relative", 1); // only an absolute one counts
  EXPECT_EQ(TConsentStore::DefaultFolder(), "/home/u/.config/kelviewer");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TConsentStore::DefaultFolder(), "/home/u/.config/kelviewer");
  // With HOME unset as well, no folder can be formed, so the result is empty.
  unsetenv("HOME");
  EXPECT_EQ(TConsentStore::DefaultFolder(), "");
  if (savedConfig) setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (savedHome) setenv("HOME", home.c_str(), 1);
}

} // namespace
} // namespace kel
