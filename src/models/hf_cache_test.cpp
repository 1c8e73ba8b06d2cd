// The shared model-hub cache: where its root is, how files of a revision are
// found, and that no name from a ref or a record leads outside the root.
#include "models/hf_cache.h"

#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "models/testing/model_test_app.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::add_cached_file;
using test_support::ModelTestApp;
using test_support::write_file;

using test_support::kCommit;

TEST(HfCache, RootFromHfHomeOrTheProfile) {
  ModelTestApp t;
  EXPECT_EQ(hf_cache_root(*t.app), t.scratch.path() / "hf" / "hub");
  // The variable's UTF-8 names the folder, whatever the system's narrow encoding is.
  const fs::path accented = t.scratch.path() / path_from_utf8("hüb €");
  t.desktop->set_env_var("HF_HOME", utf8_path(accented));
  EXPECT_EQ(hf_cache_root(*t.app), accented / "hub");
  t.desktop->unset_env_var("HF_HOME");
  EXPECT_EQ(hf_cache_root(*t.app), t.scratch.path() / "home" / ".cache" / "huggingface" / "hub");
  t.desktop->set_env_var("HF_HOME", "");
  EXPECT_EQ(hf_cache_root(*t.app), t.scratch.path() / "home" / ".cache" / "huggingface" / "hub");
  t.desktop->set_env_var("HF_HOME", "bad\xff");
  EXPECT_EQ(hf_cache_root(*t.app), t.scratch.path() / "home" / ".cache" / "huggingface" / "hub");
  AppHandle no_home(platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>()));
  EXPECT_FALSE(hf_cache_root(no_home).has_value());
  EXPECT_EQ(hf_repo_folder_name("brisko-computer/parakeet-unified-en-0.6b-gguf"),
            "models--brisko-computer--parakeet-unified-en-0.6b-gguf");
}

TEST(HfCache, ResolvesTheRevisionThenMain) {
  ModelTestApp t;
  const fs::path root = t.cache_root();
  const auto entry = add_cached_file(root, "org/name", "main", kCommit, "m.gguf", "weights");
  EXPECT_EQ(resolve_hf_cached_file(root, "org/name", "main", "m.gguf"), entry);
  // Another revision without a ref falls back to main.
  EXPECT_EQ(resolve_hf_cached_file(root, "org/name", "v2", "m.gguf"), entry);
  // A file's name is UTF-8 text.
  const auto accented = add_cached_file(root, "org/name", "main", kCommit, "mödel.gguf", "weights");
  EXPECT_EQ(accented.filename(), path_from_utf8("mödel.gguf"));
  EXPECT_EQ(resolve_hf_cached_file(root, "org/name", "main", "mödel.gguf"), accented);
  EXPECT_FALSE(resolve_hf_snapshot_path(root, "org/name", "v2", "m.gguf").has_value());
  EXPECT_FALSE(resolve_hf_cached_file(root, "org/name", "main", "other.gguf").has_value());
  EXPECT_EQ(resolve_hf_cached_file(*t.app, "org/name", kCommit, "m.gguf"), entry);

  // A ref of its own wins; white space around a ref's commit is not part of it.
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  const auto pinned = add_cached_file(root, "org/name", "v2", other, "m.gguf", "newer");
  EXPECT_EQ(resolve_hf_cached_file(root, "org/name", "v2", "m.gguf"), pinned);
  for (const std::string& ref : {kCommit + "\n", kCommit + "\r\n", " " + kCommit + " \n"}) {
    write_file(root / "models--org--name" / "refs" / "main", ref);
    EXPECT_EQ(read_hf_ref(root / "models--org--name", "main"), kCommit);
    EXPECT_EQ(resolve_hf_cached_file(root, "org/name", "main", "m.gguf"), entry);
  }
  // A revision with "/" is a ref in a sub-folder.
  write_file(root / "models--org--name" / "refs" / "pr" / "1", kCommit);
  EXPECT_EQ(resolve_hf_snapshot_path(root, "org/name", "pr/1", "m.gguf"), entry);
}

TEST(HfCache, NamesThatWouldLeaveTheRootAreRefused) {
  ModelTestApp t;
  const fs::path root = t.cache_root();
  add_cached_file(root, "org/name", "main", kCommit, "m.gguf", "weights");
  // A file the lookups must never reach, beside the cache.
  write_file(root.parent_path() / "secret" / "m.gguf", "secret");
  write_file(root / "models--org--name" / "refs" / "escape", "../../../secret");
  write_file(root / "models--org--name" / "refs" / "dots", "..");
  EXPECT_FALSE(resolve_hf_snapshot_path(root, "org/name", "escape", "m.gguf").has_value());
  EXPECT_FALSE(resolve_hf_snapshot_path(root, "org/name", "dots", "m.gguf").has_value());
  for (std::string_view repo : {"../name", "org/..", "org/name/extra", "", "org\\name", "org/"}) {
    EXPECT_FALSE(resolve_hf_cached_file(root, repo, "main", "m.gguf").has_value()) << repo;
    EXPECT_FALSE(hf_repo_folder(root, repo).has_value()) << repo;
  }
  for (std::string_view revision : {"../../x", "..", "a//b", ""}) {
    EXPECT_FALSE(resolve_hf_snapshot_path(root, "org/name", revision, "m.gguf").has_value()) << revision;
  }
  for (std::string_view file : {"../m.gguf", "..", "/etc/passwd", "a\\b"}) {
    EXPECT_FALSE(resolve_hf_cached_file(root, "org/name", "main", file).has_value()) << file;
  }
  // A ref far too long to be a commit id is not read.
  write_file(root / "models--org--name" / "refs" / "long", std::string(10'000, 'a'));
  EXPECT_FALSE(read_hf_ref(root / "models--org--name", "long").has_value());
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  // Nor is one that is a pipe: nothing ever writes to it.
  ASSERT_TRUE(murmex::test_support::make_fifo(root / "models--org--name" / "refs" / "pipe"));
  EXPECT_FALSE(read_hf_ref(root / "models--org--name", "pipe").has_value());
#endif
  EXPECT_EQ(read_hf_ref(root / "models--org--name", "main"), kCommit);
}

}  // namespace
}  // namespace murmex::models
