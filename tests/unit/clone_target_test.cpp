#include <gtest/gtest.h>

#include "git/clone_target.hpp"

using velkran::git::clone_directory_name;

TEST(CloneDirectoryName, RepositoryNameOfEveryUrlForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://gitlab.example.com/group/app.git", "app"},
      {"https://gitlab.example.com/group/app", "app"},
      {"https://gitlab.example.com/group/app/", "app"},
      {"https://gitlab.example.com/group/app.git/", "app"},
      {"https://gitlab.example.com/group/app.git.git//", "app"},
      {"ssh://git@host:2222/group/app.git", "app"},
      {"git@host:group/app.git", "app"},
      {"git@host:app.git", "app"},
      {"host:app", "app"},
      {"/srv/git/lib.git", "lib"},
      {"../lib", "lib"},
      {"lib.git", "lib"},
      {"https://host", "host"},
      {"my.repo.git", "my.repo"},
#ifdef _WIN32
      {"C:\\srv\\git\\lib.git\\", "lib"},
      {"C:\\srv/git\\lib", "lib"},
      {"..\\lib.git", "lib"},
#endif
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(clone_directory_name(url), name) << url;
}

TEST(CloneDirectoryName, NoNameToDerive) {
  for (const char* url : {"", "/", ".git", "https://host/.git", "git@host:", "https://", "https://host/..",
                          "/srv/."}) {
    EXPECT_EQ(clone_directory_name(url), std::nullopt) << url;
  }
}
