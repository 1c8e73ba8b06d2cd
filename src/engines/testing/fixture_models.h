// Loading the generated fixture models in the engine tests: a model that must
// load, and the error of a copy of a fixture with one of its files missing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "engines/engine_error.h"
#include "engines/testing/engine_fixtures.h"

namespace murmex::engines::testing {

// `loader` (load_canary, load_moonshine, ...) on fixture `relative`; a load
// failure fails the test.
template <typename Loader>
auto load_fixture(Loader loader, std::string_view relative) {
  auto model = loader(fixture_path(relative));
  EXPECT_TRUE(model.ok()) << relative << ": " << (model.ok() ? "" : model.error().message());
  return std::move(model).value();
}

// Copies fixture `relative` into the empty or absent folder `dir` without
// `file`, and returns the error `loader` reports for it (the test fails when it
// loads).
template <typename Loader>
EngineError load_without(Loader loader, std::string_view relative, const std::filesystem::path& dir,
                         std::string_view file) {
  std::filesystem::remove_all(dir);
  copy_fixture_dir(relative, dir);
  std::filesystem::remove(dir / file);
  auto model = loader(dir);
  EXPECT_FALSE(model.ok()) << relative << " without " << file;
  if (model.ok()) return EngineError::other("loaded");
  return std::move(model).take_error();
}

}  // namespace murmex::engines::testing
