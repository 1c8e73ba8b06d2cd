// The shared model-hub cache that hub tools on the machine fill: where its
// root is, how a repository's folder is named, and how a repository file of
// a revision is found. Every name taken from a ref, a registry record or a
// folder is checked before it becomes part of a path, so nothing outside the
// cache root is ever read or deleted through it.
//
// Layout under the root: "models--{org}--{name}"/ with "refs/{revision}" (a
// file holding the commit id), "snapshots/{commit}/{file}" (usually a link
// to "../../blobs/{etag}") and "blobs/{etag}".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"

namespace murmex::models {

// HF_HOME/hub when HF_HOME is set (and valid text), else
// {profile}/.cache/huggingface/hub; none when neither can be had.
std::optional<std::filesystem::path> hf_cache_root(const AppHandle& app);

// "models--" and the repository id with every "/" written as "--".
std::string hf_repo_folder_name(std::string_view repo_id);

// Names that may become part of a cache path: a repository id is one or two
// "/"-separated parts; a revision and a repository file name are
// "/"-separated parts; a commit id is one part. A part is never empty, ".",
// "..", and holds no "\", NUL or ":".
bool is_safe_repo_id(std::string_view repo_id);
bool is_safe_revision(std::string_view revision);
bool is_safe_repo_file(std::string_view file);
bool is_safe_commit(std::string_view commit);

// The repository's folder under `root`, or none for an unsafe id.
std::optional<std::filesystem::path> hf_repo_folder(const std::filesystem::path& root, std::string_view repo_id);

// The commit that refs/{revision} holds, without the white space (a final
// line break, say) that tools may leave around it; none when it cannot be
// read or is implausibly long. Discovery and path resolution both read refs
// through it, so a ref found by one is usable by the other.
std::optional<std::string> read_hf_ref(const std::filesystem::path& repo_folder, std::string_view revision);

// snapshots/{commit}/{file} for the commit that refs/{revision} names, when
// something exists there.
std::optional<std::filesystem::path> resolve_hf_snapshot_path(const std::filesystem::path& root,
                                                              std::string_view repo_id, std::string_view revision,
                                                              std::string_view file);
// The revision first, then "main" (unless the revision is "main").
std::optional<std::filesystem::path> resolve_hf_cached_file(const std::filesystem::path& root, std::string_view repo_id,
                                                            std::string_view revision, std::string_view file);
std::optional<std::filesystem::path> resolve_hf_cached_file(const AppHandle& app, std::string_view repo_id,
                                                            std::string_view revision, std::string_view file);

}  // namespace murmex::models
