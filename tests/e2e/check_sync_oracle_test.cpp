// `check` (without --fetch) and `sync --dry-run` against the query sequence
// they replaced: every answer asked of git on its own, one git call per
// question, rendered line by line, compared byte for byte with the binary's
// standard output on cumulative steps of repository states, at -j 1 and -j 4.

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "repo_state.hpp"

#include "check/findings.hpp"
#include "check/urls.hpp"
#include "console.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::e2e {
namespace {

// git's trimmed standard output, whatever its exit status.
std::string git_out(const Sandbox& sandbox, const fs::path& dir, const std::vector<std::string>& args) {
  // A failed command mostly leaves standard output empty, so callers can read an empty string as
  // "no answer" without looking at the status.
  return std::string(text::trim(sandbox.git_result(dir, args).out));
}

std::vector<std::string> words(const std::string& line) {
  // Splits on any whitespace, so a path with a space falls apart. That does no harm here: callers
  // read only the mode, type and id fields, which come before the path.
  std::istringstream in(line);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

// The commit a parent records for a submodule: its index first, then its HEAD.
std::optional<std::string> recorded_commit(const Sandbox& sandbox, const fs::path& repo, const std::string& path) {
  // An `ls-files --stage` line reads "mode id stage path", so word 1 is the id. A path missing
  // from the index prints nothing, gives no words and falls through to HEAD. Reading the index
  // first lets a step change a pointer by staging it, without a commit.
  if (auto staged = words(git_out(sandbox, repo, {"ls-files", "--stage", path})); staged.size() > 1) return staged[1];
  // An `ls-tree` line reads "mode type id path", which puts the id one word later than in the
  // index listing.
  if (auto committed = words(git_out(sandbox, repo, {"ls-tree", "HEAD", path})); committed.size() > 2) {
    return committed[2];
  }
  return std::nullopt;
}

std::string head_commit(const Sandbox& sandbox, const fs::path& dir) {
  return git_out(sandbox, dir, {"rev-parse", "HEAD"});
}

// A subject over 50 bytes: its first 49 bytes, never ending inside a character, and "…".
std::string cut_subject(const std::string& subject) {
  // The limit counts bytes, not characters, so a subject of exactly 50 bytes is kept whole.
  if (subject.size() <= 50) return subject;
  // Index 49 is the first byte dropped. If it is a UTF-8 continuation byte (10xxxxxx), the cut
  // would split a character, so the end moves back to that character's lead byte. With
  // kLongSubject, byte 49 is the second byte of "é"; the end becomes 48 and the result is 48 x's
  // and "…".
  std::size_t end = 49;
  while (end > 0 && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) --end;
  return subject.substr(0, end) + "…";
}

// A string shorter than n comes back whole, and an empty one stays empty, so a missing commit can
// be passed in.
std::string first(const std::string& commit, std::size_t n) { return commit.substr(0, n); }

// The tree's structure (nodes, copies, canonical copies) as discovery gives it.
tree::SubmoduleTree structure(const fs::path& root) {
  // The summary is later printed inside this process and joined to the expected text, which has to
  // be free of colour codes.
  console::set_color_enabled(false);
  auto tree = tree::discover(root, false);
  // EXPECT does not stop the test, so a failed discovery is recorded with its message and an empty
  // tree is returned for the caller to go on with.
  EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message);
  return tree ? std::move(*tree) : tree::SubmoduleTree{};
}

// check's output and exit status from one git call per question.
RunResult reference_check(const Sandbox& sandbox, const fs::path& root) {
  tree::SubmoduleTree tree = structure(root);
  RunResult ref;
  std::string& out = ref.out;
  out = "Building submodule tree...\n";
  std::vector<std::string> issues;
  {
    // The summary and the URL lines only format what discovery read.
    console::Transcript transcript;
    {
      // The capture has its own inner scope so that it has ended before the transcript is read
      // below.
      console::CaptureScope capture(transcript);
      tree::print_summary(tree);
      check::Findings ignored;
      // Runs before the commit checks with the shared issue list, so the URL issues it adds come
      // first in the closing list.
      check::check_url_protocols(tree, false, issues, ignored);
    }
    for (const auto& [stream, chunk] : transcript.chunks) {
      // Chunks for other streams are dropped, because the result is compared with standard output
      // alone.
      if (stream == console::Transcript::Stream::Out) out += chunk;
    }
  }

  // Collection: one state per node, in discovery order.
  enum class Kind { OnRemote, NotOnRemote, NoRemote, UnknownLocally, NotInitialised };
  // What `text` holds depends on `kind`: the branch for OnRemote, the commit for NotOnRemote and
  // UnknownLocally, and nothing for the other two. The report must look at `kind` before using it.
  struct State {
    Kind kind;
    std::string text;          // the branch, or the commit
    std::string local_branch;  // not on a remote: a local branch holding it
  };
  std::vector<State> states;
  // Pairs of repository key and commit that some copy found on a remote branch. The set must be
  // complete before reporting starts, since a copy late in the order can vouch for an earlier one;
  // hence the two loops.
  std::set<std::pair<std::string, std::string>> remote_seen;
  out += "\nChecking submodule commit integrity...\n";
  for (const tree::SubmoduleNode& node : tree.nodes) {
    // Without a clone there is nothing to ask, so the recorded commit is read only in the report,
    // where it is compared with the canonical copy.
    if (!node.initialized) {
      states.push_back({Kind::NotInitialised, ""});
      continue;
    }
    auto commit = recorded_commit(sandbox, node.parent_dir, node.path);
    // The partial result goes back to the caller, and the recorded failure names the submodule.
    if (!commit) {
      ADD_FAILURE() << node.rel_path << ": no recorded commit";
      return ref;
    }
    // The order of these questions decides the answer. A clone with no remote is reported as such
    // even if its commit is also missing, and the commit must exist locally before `--contains`
    // can be asked about it.
    if (git_out(sandbox, node.dir, {"remote"}).empty()) {
      states.push_back({Kind::NoRemote, ""});
    } else if (sandbox.git_result(node.dir, {"cat-file", "-e", *commit}).status != 0) {
      states.push_back({Kind::UnknownLocally, *commit});
    } else {
      const std::string listing = sandbox.git_result(node.dir, {"branch", "-r", "--contains", *commit}).out;
      auto all = text::lines(listing);
      // Only the first branch listed is reported. git indents these lines, so "  origin/main" is
      // trimmed to "origin/main".
      std::string branch = all.empty() ? "" : std::string(text::trim(all.front()));
      if (branch.empty()) {
        // Asked only when no remote branch holds the commit. The answer separates a commit that a
        // plain push can publish from one that no local branch reaches, as after a commit on a
        // detached HEAD.
        const std::string holders = sandbox.git_result(node.dir, {"for-each-ref", "--contains", *commit,
                                                                  "--format=%(refname:short)", "refs/heads"}).out;
        auto local = text::lines(holders);
        states.push_back({Kind::NotOnRemote, *commit, local.empty() ? "" : std::string(text::trim(local.front()))});
      } else {
        states.push_back({Kind::OnRemote, branch});
        // Only this case fills the set, so a copy that is itself accepted through a sibling never
        // vouches for another.
        remote_seen.emplace(node.key, *commit);
      }
    }
  }

  // Report.
  bool repairs = false;
  std::vector<std::string> unpushed;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const tree::SubmoduleNode& node = tree.nodes[i];
    const std::string& label = node.rel_path;
    const State& state = states[i];
    // For OnRemote this would be a shortened branch name, and the lookup below would search for a
    // branch. Both values are used only in the cases where `text` is a commit.
    const std::string short_commit = first(state.text, 12);
    const bool via_sibling = remote_seen.contains({node.key, state.text});
    switch (state.kind) {
      case Kind::OnRemote: {
        // The recorded commit is read again for this line.
        std::string again = recorded_commit(sandbox, node.parent_dir, node.path).value_or("");
        out += "  ✔ " + label + " — " + first(again, 12) + " on " + state.text + "\n";
        break;
      }
      case Kind::NotOnRemote:
      case Kind::UnknownLocally:
        // Tested before the two kinds are told apart, so a sibling's find settles both of them.
        // The line adds no issue and leaves the exit status alone.
        if (via_sibling) {
          out += "  ✔ " + label + " — " + short_commit + " on remote (via sibling)\n";
        } else if (state.kind == Kind::NotOnRemote) {
          out += "  ✘ " + label + " — " + short_commit + " is NOT FOUND on any remote";
          // A commit on no local branch leads to the `--fix` advice after the loop, one on a local
          // branch to the `push` advice. Both kinds can occur in one run, and then both lines are
          // printed.
          if (state.local_branch.empty()) {
            repairs = true;
            out += "\n";
          } else {
            unpushed.push_back(label);
            out += " (unpushed, on local branch " + state.local_branch + ")\n";
          }
          issues.push_back(label + ": commit " + short_commit + " is NOT on any remote branch");
        } else {
          out += "  ⚠ " + label + " — " + short_commit + " unknown locally (try --fetch)\n";
          issues.push_back(label + ": commit " + short_commit + " is unknown locally (try `velkran check --fetch`)");
        }
        break;
      case Kind::NoRemote:
        out += "  ⚠ " + label + " — no remote configured\n";
        issues.push_back(label + ": no remote configured");
        break;
      case Kind::NotInitialised: {
        auto canonical = tree::canonical_index(tree, node.key);
        auto expected = recorded_commit(sandbox, node.parent_dir, node.path);
        // Fails when there is no recorded commit, no canonical copy, or a canonical copy that is
        // not cloned, which includes the case where this node is the canonical copy itself. All of
        // these end in the "not initialized" line, which adds no issue.
        if (expected && canonical && tree.nodes[*canonical].initialized) {
          const tree::SubmoduleNode& reference = tree.nodes[*canonical];
          // The pointer is compared with what the canonical copy has checked out now, not with the
          // commit its parent records for it.
          std::string head = head_commit(sandbox, reference.dir);
          if (head == *expected) {
            out += "  ✔ " + label + " — " + first(*expected, 12) + " ✔ (not cloned, pointer matches canonical " +
                   reference.rel_path + ")\n";
          } else {
            const std::string ours = first(*expected, 12);
            const std::string theirs = first(head, 12) + " (" + reference.rel_path + ")";
            out += "  ⚠ " + label + " — pointer " + ours + " ≠ canonical " + theirs + "\n";
            issues.push_back(label + ": pointer " + ours + " diverges from canonical " + theirs);
          }
        } else {
          out += "  · " + label +
                 " — not initialized (run `velkran co -f <branch>` or `git submodule update --init`)\n";
        }
        break;
      }
    }
  }
  if (!unpushed.empty()) {
    out += "\n  → Run `velkran push` to publish the unpushed commits of ";
    // Labels are joined in discovery order, with a comma before each one but the first.
    for (std::size_t i = 0; i < unpushed.size(); ++i) out += (i == 0 ? "" : ", ") + unpushed[i];
    out += "\n";
  }
  if (repairs) out += "\n  → Run `velkran check --fix` to auto-repair missing remote commits\n";

  // Duplicate divergence. Groups come in the order of their first member; the
  // URL shown is the group key (these keys hold no password to hide).
  bool header = false;
  // Overwritten by each diverging group that shows a canonical copy, so the closing advice names
  // the last of them.
  std::optional<std::string> hint;
  for (const tree::CopyGroup* group : tree::duplicate_groups(tree)) {
    struct Copy {
      std::string label, commit, subject;
      bool canonical;
    };
    std::vector<Copy> copies;
    for (std::size_t member : group->members) {
      const tree::SubmoduleNode& node = tree.nodes[member];
      // If there is no canonical index, the comparison is false for every member and no copy gets
      // the star.
      const bool canonical = member == tree::canonical_index(tree, group->key);
      if (node.initialized) {
        // A cloned copy counts with its checked-out commit, an uncloned one with the commit its
        // parent records. An uncloned copy with no recorded commit is left out and does not count
        // towards the two needed below.
        copies.push_back({node.rel_path, head_commit(sandbox, node.dir),
                          cut_subject(git_out(sandbox, node.dir, {"log", "-1", "--format=%s"})), canonical});
      } else if (auto commit = recorded_commit(sandbox, node.parent_dir, node.path)) {
        copies.push_back({node.rel_path, *commit, "(not cloned)", canonical});
      }
    }
    // Comparing with the first copy is enough: if none differs from it, all are equal.
    bool diverges = copies.size() >= 2 && std::ranges::any_of(copies, [&](const Copy& copy) {
                      return copy.commit != copies.front().commit;
                    });
    if (!diverges) continue;
    // Printed once, ahead of the first diverging group. The flag also decides whether the `sync`
    // advice follows.
    if (!header) out += "\n⚠ Duplicate submodules on DIFFERENT commits:\n";
    header = true;
    out += "\n  repo: " + group->key + "\n";
    for (const Copy& copy : copies) {
      // The explicit std::string is needed because two string literals cannot be joined with +.
      out += std::string("    ") + (copy.canonical ? "★" : "·") + " " + copy.label + " " + first(copy.commit, 10) +
             " " + copy.subject + "\n";
      if (copy.canonical) hint = " (★ " + first(copy.commit, 10) + " " + copy.label + ")";
    }
    // A group adds one issue however many of its copies differ, on top of any issues its members
    // already have.
    issues.push_back("duplicate group " + group->key + " — copies on different commits");
  }
  if (header) {
    out += "\n  → run `velkran sync` to align all copies to the canonical commit" + hint.value_or("") + "\n";
  }

  out += "\n";
  // The issue list alone sets the exit status. Copies that are merely not initialised add nothing
  // to it, yet they are included in the count of submodules shown here.
  if (issues.empty()) {
    out += "✔ All " + std::to_string(tree.nodes.size()) + " submodule commits are present on their remotes\n";
    ref.status = 0;
  } else {
    out += "✘ Found " + std::to_string(issues.size()) + " issue(s):\n";
    for (const std::string& issue : issues) out += "  • " + issue + "\n";
    ref.status = 1;
  }
  return ref;
}

// sync --dry-run's output from one git call per question.
std::string reference_sync_dry_run(const Sandbox& sandbox, const fs::path& root) {
  tree::SubmoduleTree tree = structure(root);
  std::string out = "Building submodule tree...\n";
  // Gives an empty string for an uncloned copy with no recorded commit. That equals no real
  // commit, so such a copy puts its group out of sync.
  auto commit_of = [&](const tree::SubmoduleNode& node) {
    return node.initialized ? head_commit(sandbox, node.dir)
                            : recorded_commit(sandbox, node.parent_dir, node.path).value_or("");
  };
  unsigned out_of_sync = 0;
  // Groups come in the order of their first member.
  for (const tree::CopyGroup* group : tree::duplicate_groups(tree)) {
    auto canonical_at = tree::canonical_index(tree, group->key);
    if (!canonical_at) continue;
    const tree::SubmoduleNode& canonical = tree.nodes[*canonical_at];
    // The canonical checkout is the target of the sync. Without one the whole group is passed over
    // and is not counted as out of sync.
    if (!canonical.initialized) continue;
    const std::string commit = head_commit(sandbox, canonical.dir);
    bool in_sync = true;
    for (std::size_t member : group->members) {
      if (member == *canonical_at) continue;
      // A first pass over the members, because the group's heading must be printed before its
      // copies and only if at least one differs.
      if (commit_of(tree.nodes[member]) != commit) in_sync = false;
    }
    if (in_sync) continue;
    ++out_of_sync;
    out += "\n⚙ " + group->key + " (canonical: " + canonical.rel_path + " @ " + first(commit, 10) + " " +
           cut_subject(git_out(sandbox, canonical.dir, {"log", "-1", "--format=%s"})) + ")\n";
    for (std::size_t member : group->members) {
      if (member == *canonical_at) continue;
      const tree::SubmoduleNode& node = tree.nodes[member];
      const std::string current = commit_of(node);
      // Copies already on the target commit get no line, even in a group that is out of sync.
      if (current == commit) continue;
      const std::string change = first(current, 10) + " → " + first(commit, 10);
      out += "  ▸ " + node.rel_path +
             (node.initialized ? " — would checkout " + change + " (dry run)\n"
                               : " — would update pointer " + change + " (not cloned, dry run)\n");
    }
  }
  out += "\n";
  if (out_of_sync == 0) return out + "✔ All duplicate submodules are already in sync!\n";
  // The wording stays "groups" for a count of one, and two of the steps below look for "1 groups
  // out of sync".
  return out + "ℹ " + std::to_string(out_of_sync) + " groups out of sync (dry run — no changes made)\n" +
         "  Run velkran sync to apply changes\n";
}

void commit_file(const Sandbox& sandbox, const fs::path& work, const std::string& path, const std::string& message) {
  // The message doubles as the file's content. Nothing is pushed, so the new commit exists only in
  // the clone at `work`.
  write_file(work / path, message + "\n");
  sandbox.git(work, {"add", "--", path});
  sandbox.git(work, {"commit", "-q", "-m", message});
}

// One change of the tree, and pieces the reference must then show (so that
// each step reaches the state it names).
struct Step {
  // Shown by SCOPED_TRACE, so a failure names the step it happened in.
  const char* name;
  // Changes are applied to the same work tree one after another and never undone. Each step relies
  // on those before it, so their order matters.
  std::function<void(Sandbox&, const fs::path&)> change;
  // Looked for in the reference text, not in the binary's output.
  std::vector<std::string> shows;
};

// A long subject whose 49-byte cut falls inside a two-byte character.
const std::string kLongSubject = std::string(48, 'x') + "é and more words after the cut";

TEST(CheckOracle, OutputIsWhatTheQuerySequenceGives) {
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  const fs::path& w = project.work;
  const fs::path lib_remote = project.remotes["lib"];
  // Set by the first step and read by the last, which needs a commit older than the one libs/lib
  // has reached by then.
  std::string base_lib;
  const Step steps[] = {
      {"all clean", [&](Sandbox& s, const fs::path& w) { base_lib = head(s, w / "libs/lib"); },
       {"All 4 submodule commits are present"}},
      {"a copy of extra under a name with a space and non-ASCII letters",
       [&](Sandbox& s, const fs::path& w) {
         // By default git quotes and escapes non-ASCII paths in its listings, so this name shows
         // whether labels survive unchanged.
         s.git(w, {"submodule", "add", "--quiet", project.remotes["extra"].string(), "vendor/ëxtra copy"});
         s.git(w, {"commit", "-q", "-m", "extra copy"});
       },
       {"✔ vendor/ëxtra copy — ", "All 5 submodule commits"}},
      {"a recorded commit on no remote branch, copies of extra apart",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w / "extra", "local.txt", "only here");
         // Staging is enough, since the recorded commit is read from the index first.
         s.git(w, {"add", "extra"});
       },
       {"is NOT FOUND on any remote", "Run `velkran check --fix`", "Duplicate submodules on DIFFERENT"}},
      {"a copy whose commit only its sibling found on a remote",
       [&](Sandbox& s, const fs::path& w) {
         s.commit_to_remote(lib_remote, {{"pushed.txt", "p\n"}}, "pushed");
         s.git(w / "libs/lib", {"fetch", "-q", "origin"});
         s.git(w / "libs/lib", {"checkout", "-q", "--detach", "origin/main"});
         s.git(w, {"add", "libs/lib"});
         s.git(w / "app/lib", {"fetch", "-q", lib_remote.string(), "main:refs/heads/incoming"});
         s.git(w / "app/lib", {"checkout", "-q", "incoming"});
         // Staged in app, not in the root, because app is the parent that records this copy.
         s.git(w / "app", {"add", "lib"});
       },
       {"✔ app/lib — ", "on remote (via sibling)"}},
      {"a recorded commit unknown locally that a sibling found, copies apart, long subject",
       [&](Sandbox& s, const fs::path& w) {
         std::string pushed = s.commit_to_remote(lib_remote, {{"long.txt", "l\n"}}, kLongSubject);
         s.git(w / "libs/lib", {"fetch", "-q", "origin"});
         s.git(w / "libs/lib", {"checkout", "-q", "--detach", pushed});
         s.git(w, {"add", "libs/lib"});
         // `--cacheinfo` writes the pointer (160000 is git's mode for a submodule) without needing
         // the object. app/lib never fetched this commit, so it is unknown there, and its checkout
         // stays on the earlier one, which sets the copies apart.
         s.git(w / "app", {"update-index", "--cacheinfo", "160000," + pushed + ",lib"});
       },
       {"on remote (via sibling)", std::string(48, 'x') + "…\n"}},
      {"a submodule without a remote",
       [](Sandbox& s, const fs::path& w) { s.git(w / "extra", {"remote", "remove", "origin"}); },
       {"⚠ extra — no remote configured"}},
      {"a recorded commit unknown locally, no sibling",
       [&](Sandbox& s, const fs::path& w) {
         // The commit reaches app's remote only. No clone fetches it, so no sibling can vouch for
         // the pointer staged next.
         std::string pushed = s.commit_to_remote(project.remotes["app"], {{"later.txt", "l\n"}}, "later");
         s.git(w, {"update-index", "--cacheinfo", "160000," + pushed + ",app"});
       },
       {"unknown locally (try --fetch)"}},
      {"an uninitialised copy whose pointer matches its canonical copy",
       [](Sandbox& s, const fs::path& w) { s.git(w / "app", {"submodule", "deinit", "-q", "-f", "lib"}); },
       {"(not cloned, pointer matches canonical libs/lib)"}},
      {"an uninitialised copy whose pointer differs from its canonical copy",
       [&](Sandbox& s, const fs::path& w) {
         // After the deinit only the pointer in app's index is left to compare. Setting it to the
         // first commit makes it differ from libs/lib's checkout, both in the copy's own line and
         // in the duplicate section.
         s.git(w / "app", {"update-index", "--cacheinfo", "160000," + base_lib + ",lib"});
       },
       {"≠ canonical", "(not cloned)\n"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(sandbox, w);
    const RunResult expected = reference_check(sandbox, w);
    // Checked before the binary runs, so a step that misses its intended state fails even if both
    // outputs agree.
    for (const std::string& piece : step.shows) EXPECT_HAS(expected.out, piece);
    // One reference serves both job counts: the output may not depend on how the work is spread
    // over threads.
    for (const char* jobs : {"1", "4"}) {
      RunResult run = sandbox.velkran(w, {"-j", jobs, "check"});
      EXPECT_EQ(run.status, expected.status) << "-j " << jobs << "\n" << run.err;
      EXPECT_EQ(run.out, expected.out) << "-j " << jobs;
    }
  }
}

TEST(SyncOracle, DryRunIsWhatTheQuerySequenceGives) {
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  const fs::path& w = project.work;
  // Set in the first step and checked out again in app/lib by "detached copies".
  std::string base_lib;
  const Step steps[] = {
      {"nothing to do",
       [&](Sandbox& s, const fs::path& w) {
         base_lib = head(s, w / "libs/lib");
         // Gives extra a second copy, so that there are two duplicate groups, lib and extra.
         s.git(w, {"submodule", "add", "--quiet", project.remotes["extra"].string(), "vendor/ëxtra copy"});
         s.git(w, {"commit", "-q", "-m", "extra copy"});
       },
       {"All duplicate submodules are already in sync!"}},
      {"a copy behind its canonical copy, long subject",
       [](Sandbox& s, const fs::path& w) { commit_file(s, w / "libs/lib", "long.txt", kLongSubject); },
       {"app/lib — would checkout", std::string(48, 'x') + "…)\n"}},
      {"a copy ahead of its canonical copy, and one diverged from it",
       [](Sandbox& s, const fs::path& w) {
         // Puts this copy one commit past extra. With app/lib diverging on the next line, both
         // groups are now out of sync.
         commit_file(s, w / "vendor/ëxtra copy", "ahead.txt", "ahead");
         commit_file(s, w / "app/lib", "diverged.txt", "diverged");
       },
       {"vendor/ëxtra copy — would checkout", "2 groups out of sync"}},
      {"detached copies",
       [&](Sandbox& s, const fs::path& w) {
         s.git(w / "libs/lib", {"checkout", "-q", "--detach"});
         s.git(w / "app/lib", {"checkout", "-q", "--detach", base_lib});
         // Drops the "ahead" commit again, which brings the extra group back in sync and leaves
         // lib as the one group counted.
         s.git(w / "vendor/ëxtra copy", {"checkout", "-q", "--detach", "HEAD~1"});
       },
       {"app/lib — would checkout", "1 groups out of sync"}},
      {"an uninitialised copy whose pointer differs",
       [](Sandbox& s, const fs::path& w) { s.git(w / "app", {"submodule", "deinit", "-q", "-f", "lib"}); },
       {"app/lib — would update pointer"}},
      {"an uninitialised copy whose pointer matches",
       [](Sandbox& s, const fs::path& w) {
         // Only the pointer in app's index changes; the copy stays uncloned and still counts as in
         // sync.
         s.git(w / "app", {"update-index", "--cacheinfo", "160000," + head(s, w / "libs/lib") + ",lib"});
       },
       {"All duplicate submodules are already in sync!"}},
      {"a canonical copy not initialised",
       [](Sandbox& s, const fs::path& w) {
         // An id made up for the test; git accepts it because a submodule pointer is not checked
         // against existing objects. Its first ten digits are what the expected line shows.
         s.git(w / "app", {"update-index", "--cacheinfo", "160000,0123456789abcdef0123456789abcdef01234567,lib"});
         // With its canonical copy gone the extra group is skipped, so the count of one comes from
         // lib alone.
         s.git(w, {"submodule", "deinit", "-q", "-f", "extra"});
       },
       {"app/lib — would update pointer 0123456789", "1 groups out of sync"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(sandbox, w);
    const std::string expected = reference_sync_dry_run(sandbox, w);
    for (const std::string& piece : step.shows) EXPECT_HAS(expected, piece);
    // Taken before the binary runs and compared after both runs, to show that a dry run leaves the
    // root's recorded pointers as they were.
    const std::string root_index = sandbox.git(w, {"ls-files", "--stage"});
    for (const char* jobs : {"1", "4"}) {
      RunResult run = sandbox.velkran(w, {"-j", jobs, "sync", "--dry-run"});
      // Unlike `check`, a dry run is expected to exit with 0 even when groups are out of sync.
      EXPECT_EQ(run.status, 0) << "-j " << jobs << "\n" << run.err;
      EXPECT_EQ(run.out, expected) << "-j " << jobs;
    }
    EXPECT_EQ(sandbox.git(w, {"ls-files", "--stage"}), root_index);
  }
}

}  // namespace
}  // namespace velkran::e2e
