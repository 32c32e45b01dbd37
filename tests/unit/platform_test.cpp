#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "console.hpp"
#include "platform/file_io.hpp"
#include "platform/links.hpp"
#include "platform/path.hpp"
#include "test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace velkran;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(PathText, Utf8TextAndPathsRoundTrip) {
  for (std::string text : {"plain", "straße/✔ dir", "日本/ファイル.txt", "a b/c"}) {
    EXPECT_EQ(platform::from_path(platform::to_path(text)), text);
  }
#ifdef _WIN32
  // The path holds the UTF-16 form, not one wide character per byte.
  EXPECT_EQ(platform::to_path("straße✔").native(), L"straße✔");
  EXPECT_EQ(platform::from_path_generic(platform::to_path("C:\\a\\ä")), "C:/a/ä");
#endif
}

TEST(PathText, ComponentsCompareAsTheSystemDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool same_on_windows;
  };
  const Case cases[] = {
      {"repo", "repo", true, true},     {"repo", "Repo", false, true}, {"Ärger", "ärger", false, true},
      {"C:", "c:", false, true},        {"/", "\\", false, true},      {"repo", "repo2", false, false},
      {"straße", "strasse", false, false},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    bool expected = c.same_on_windows;
#else
    bool expected = c.same;
#endif
    EXPECT_EQ(platform::same_component(platform::to_path(c.a), platform::to_path(c.b)), expected)
        << c.a << " / " << c.b;
  }
}

#ifdef _WIN32
// A console at another code page (437 here) takes UTF-8 while velkran runs,
// so the symbols show, and gets its own page back.
TEST(Console, OutputCodePageIsUtf8WhileRunningAndPutBack) {
  bool own = false;
  if (::GetConsoleOutputCP() == 0) own = ::AllocConsole();
  if (::GetConsoleOutputCP() == 0) GTEST_SKIP() << "no console to test with";
  const UINT before = ::GetConsoleOutputCP();
  if (!::SetConsoleOutputCP(437)) GTEST_SKIP() << "this console keeps its code page";
  console::enable_escape_processing();
  EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  console::restore_console();
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  ::SetConsoleOutputCP(before);
  if (own) ::FreeConsole();
}
#endif

TEST(PathText, ExtendedLengthFormForWin32Calls) {
#ifdef _WIN32
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {L"C:/a/./b/../c", L"\\\\?\\C:\\a\\c"},
      {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(platform::extended_length(given).native(), expected) << platform::from_path(given);
  }
#else
  EXPECT_EQ(platform::extended_length("/a/../b"), fs::path("/a/../b"));
#endif
}

TEST(FileIo, ReplacesWholeContentAndReadsItBack) {
  velkran::testing::TempDir dir;
  fs::path file = dir.path() / "config.toml";
  ASSERT_TRUE(platform::replace_file_content(file, "first\n").has_value());
  EXPECT_EQ(platform::read_whole_file(file).value(), "first\n");
  ASSERT_TRUE(platform::replace_file_content(file, "second\r\nline\n").has_value());
  EXPECT_EQ(platform::read_whole_file(file).value(), "second\r\nline\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  auto missing = platform::read_whole_file(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().message.empty());
  EXPECT_FALSE(platform::replace_file_content(dir.path() / "no-dir" / "x", "x").has_value());

  // A directory is refused as one, on Windows too (which calls it "Access denied").
  auto directory = platform::read_whole_file(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "Is a directory");

  // A path longer than Windows' 260 characters.
  fs::path deep = dir.path();
  for (char c : std::string("abcdef")) deep /= std::string(50, c);
  fs::create_directories(platform::extended_length(deep));
  ASSERT_TRUE(platform::replace_file_content(deep / "config.toml", "deep\n").has_value());
  EXPECT_EQ(platform::read_whole_file(deep / "config.toml").value(), "deep\n");
}

#ifndef _WIN32
// Windows files have access lists instead of mode bits.
TEST(FileIo, NewFilesAreOwnerOnlyAndReplacedFilesKeepTheirMode) {
  velkran::testing::TempDir dir;
  fs::path fresh = dir.path() / "fresh";
  ASSERT_TRUE(platform::replace_file_content(fresh, "x").has_value());
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  fs::path shared = dir.path() / "shared";
  std::ofstream(shared) << "old";
  ::chmod(shared.c_str(), 0644);
  ASSERT_TRUE(platform::replace_file_content(shared, "new").has_value());
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}
#endif

#ifdef _WIN32
namespace {

// The access entries of `path`'s list, and whether the first names this user.
std::pair<DWORD, bool> access_entries(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return {0, false};
  }
  std::pair<DWORD, bool> result{dacl != nullptr ? dacl->AceCount : 0, false};
  void* ace = nullptr;
  HANDLE token = nullptr;
  if (result.first > 0 && ::GetAce(dacl, 0, &ace) && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char buffer[256];
    DWORD size = 0;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      result.second = ::EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  return result;
}

}  // namespace

TEST(FileIo, NewFilesAreOwnerOnlyAndReplacedFilesKeepTheirAccess) {
  if (velkran::testing::running_under_wine()) {
    GTEST_SKIP() << "wine keeps no access lists on files: it reports ones made up from the Unix mode";
  }
  velkran::testing::TempDir dir;
  fs::path fresh = dir.path() / "fresh";
  ASSERT_TRUE(platform::replace_file_content(fresh, "x").has_value());
  EXPECT_EQ(access_entries(fresh), std::pair(DWORD{1}, true));

  fs::path shared = dir.path() / "shared";
  std::ofstream(shared) << "old";
  auto before = access_entries(shared);
  ASSERT_TRUE(platform::replace_file_content(shared, "new").has_value());
  EXPECT_EQ(access_entries(shared), before);
  EXPECT_EQ(slurp(shared), "new");
}
#endif

TEST(Links, CreatedReadAndWrittenThrough) {
  if (auto reason = velkran::testing::no_symlinks_reason()) GTEST_SKIP() << *reason;
  velkran::testing::TempDir dir;
  fs::path target = dir.path() / "dotfiles" / "config.toml";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  fs::path link = dir.path() / "config.toml";
  auto made = platform::create_symlink(fs::path("dotfiles") / "config.toml", link);
  ASSERT_TRUE(made.has_value()) << made.error().message;

  EXPECT_TRUE(platform::is_symlink(link));
  EXPECT_FALSE(platform::is_symlink(target));
  EXPECT_FALSE(platform::is_symlink(dir.path() / "missing"));
  EXPECT_EQ(platform::read_symlink(link).value(), fs::path("dotfiles") / "config.toml");
  EXPECT_FALSE(platform::read_symlink(target).has_value());

  // Writing through the link replaces the file it points to; the link stays.
  ASSERT_TRUE(platform::replace_file_content(link, "new").has_value());
  EXPECT_TRUE(platform::is_symlink(link));
  EXPECT_EQ(slurp(target), "new");

  // A link to a file not created yet: the file is created where it points.
  fs::path later = dir.path() / "later.toml";
  ASSERT_TRUE(platform::create_symlink(fs::path("dotfiles") / "later.toml", later).has_value());
  ASSERT_TRUE(platform::replace_file_content(later, "made").has_value());
  EXPECT_TRUE(platform::is_symlink(later));
  EXPECT_EQ(slurp(dir.path() / "dotfiles" / "later.toml"), "made");

  // A directory link.
  fs::path dir_link = dir.path() / "dir-link";
  ASSERT_TRUE(platform::create_symlink(dir.path() / "dotfiles", dir_link).has_value());
  EXPECT_TRUE(platform::is_symlink(dir_link));
  EXPECT_EQ(slurp(dir_link / "config.toml"), "new");
}
