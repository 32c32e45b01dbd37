// git's text output read with CRLF line ends (a Git for Windows set up with
// core.autocrlf=true and core.eol=crlf, or a wrapper that writes text mode)
// gives what the same output with LF gives.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "merge/pointer_conflicts.hpp"
#include "status/format.hpp"
#include "status/read.hpp"
#include "git/reads.hpp"
#include "tree/gitmodules.hpp"
#include "tree/tree.hpp"

using namespace velkran;

namespace {

std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Reader {
  const char* name;
  std::string output;                           // as git prints it, with LF
  std::function<std::string(std::string_view)> read;  // what the program takes from it
};

}  // namespace

TEST(LineEnds, CrlfOutputReadsAsLf) {
  const Reader readers[] = {
      {"porcelain status", " M u.txt\nMM both\n?? new dir/\nUU conflict.txt\n",
       [](std::string_view text) {
         std::string out;
         for (const auto& change : status::parse_porcelain(text)) {
           out += fmt::format("[{}|{}|{}|{}|{}]", change.path, change.staged, change.untracked,
                              static_cast<int>(change.kind), change.conflict);
         }
         return out;
       }},
      {"branch line", "## main...origin/main [ahead 2, behind 1]\n",
       [](std::string_view text) {
         auto line = status::parse_branch_line(text.substr(0, text.find('\n')));
         return fmt::format("[{}|{}|{}|{}]", line.branch, line.unborn, line.ahead, line.behind);
       }},
      {".gitmodules listing", std::string("submodule.my lib.path\nmy lib\0submodule.a.path\nlibs/a\0", 53),
       [](std::string_view text) {
         std::string out;
         for (const auto& entry : tree::declared_modules(git::parse_config_z(text))) {
           out += fmt::format("[{}|{}]", entry.name, entry.path);
         }
         return out;
       }},
      {"unmerged entries", "160000 bbbb 2\tlibs/lib\n100644 aaaa 1\tREADME.md\n100644 cccc 2\tREADME.md\n",
       [](std::string_view text) {
         std::string out;
         for (const auto& entry : merge::parse_unmerged(text)) {
           out += fmt::format("[{}|{}|{}]", entry.path, entry.is_gitlink, entry.ours.value_or("-"));
         }
         return out;
       }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    const std::string with_lf = reader.read(reader.output);
    EXPECT_EQ(reader.read(crlf(reader.output)), with_lf);
    EXPECT_EQ(with_lf.find('\r'), std::string::npos) << with_lf;
  }
}
