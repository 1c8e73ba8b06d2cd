// The default model's record and the two places an installed copy can be.
#include "models/bundled_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "models/testing/model_test_app.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::ModelTestApp;
using test_support::write_file;
using ::testing::HasSubstr;

BundledModelSpec small_spec() {
  BundledModelSpec spec = bundled_model_spec();
  spec.size_bytes = 100;
  spec.sha256 = std::string(64, 'a');
  spec.extra_files = {{"LICENSE", "m.LICENSE.txt", 10, std::string(64, 'b')},
                      {"NOTICE", "m.NOTICE.txt", 4, std::string(64, 'c')}};
  return spec;
}

TEST(BundledModelSpec, ShippedTextParses) {
  const auto& spec = bundled_model_spec();
  EXPECT_EQ(bundled_model_text().size(), 1455u);
  EXPECT_EQ(spec.repo_id, "brisko-computer/parakeet-unified-en-0.6b-gguf");
  EXPECT_EQ(spec.filename, "parakeet-unified-en-0.6b-Q8_0.gguf");
  EXPECT_EQ(spec.size_bytes, 731357568u);
  EXPECT_EQ(spec.revision.size(), 40u);
  EXPECT_EQ(spec.sha256.size(), 64u);
  EXPECT_EQ(spec.license, "nvidia-open-model-license");
  ASSERT_EQ(spec.extra_files.size(), 2u);
  EXPECT_EQ(spec.extra_files[0].dest, "parakeet-unified-en-0.6b.LICENSE.txt");
  EXPECT_EQ(spec.extra_files[0].size_bytes, 10597u);
  EXPECT_EQ(spec.extra_files[1].dest, "parakeet-unified-en-0.6b.NOTICE.txt");
  EXPECT_EQ(spec.extra_files[1].size_bytes, 472u);
  EXPECT_EQ(spec.model_id(), "brisko-computer/parakeet-unified-en-0.6b-gguf/parakeet-unified-en-0.6b-Q8_0.gguf");
}

TEST(BundledModelSpec, FaultsOfTheReader) {
  const std::string extra = R"({"filename":"L","dest":"d","size_bytes":1,"git_blob_sha1":"x","sha256":"s"})";
  auto spec = [&](std::string_view body) { return "{" + std::string(body) + "}"; };
  const std::string all = R"("repo_id":"r","revision":"v","filename":"f","size_bytes":5,"sha256":"s","license":"l")";
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // none: accepted
  };
  const std::vector<Case> cases = {
      {"complete, with skipped keys", spec(R"("_comment":{"x":[1]},)" + all + R"(,"license_url":"u","extra_files":[)" +
                                           extra + "]"),
       nullptr},
      {"no extra files", spec(all + R"(,"extra_files":[])"), nullptr},
      {"first missing in declared order", spec(R"("license":"l","extra_files":[])"), "missing field `repo_id`"},
      {"missing extra files", spec(all), "missing field `extra_files`"},
      {"missing in an extra file", spec(all + R"(,"extra_files":[{"filename":"L","dest":"d","size_bytes":1}])"),
       "missing field `sha256`"},
      {"twice", spec(all + R"(,"extra_files":[],"filename":"g")"), "duplicate field `filename`"},
      {"negative size", spec(R"("size_bytes":-5,"repo_id":"r")"), "invalid value: integer `-5`, expected u64"},
      {"size as text", spec(R"("size_bytes":"5")"), "expected u64"},
      {"extra files not a list", spec(all + R"(,"extra_files":{})"), "expected a sequence"},
      {"a number for a text", spec(R"("repo_id":1)"), "invalid type: integer `1`, expected a string"},
      {"not an object", "[]", "invalid type: sequence"},
      {"trailing", spec(all + R"(,"extra_files":[])") + "\r\n}", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bundled_model_spec(c.text);
    if (c.message == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_THAT(parsed.error(), HasSubstr(c.message)) << c.name;
      EXPECT_THAT(parsed.error(), HasSubstr(" at line ")) << c.name;
    }
  }
}

TEST(BundledModel, ShippedCopyCountsByItsExactLength) {
  ModelTestApp t;
  const auto spec = small_spec();
  const fs::path shipped = t.resources_dir() / "resources" / "models" / spec.filename;
  struct Case {
    const char* name;
    std::size_t size;  // 0: a folder instead of a file
    bool found;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"exact", 100, true, false},
      {"one byte short", 99, false, true},
      {"one byte long", 101, false, true},
      {"a folder", 0, false, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(shipped);
    if (c.size == 0) {
      fs::create_directories(shipped);
    } else {
      write_file(shipped, std::string(c.size, 'x'));
    }
    log::ScopedCapture logs(log::Level::Info);
    auto found = locate_bundled_model(*t.app, spec);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    EXPECT_EQ(logs->find("Ignoring bundled model " + shipped.string() + ": size " + std::to_string(c.size) +
                         " != expected 100")
                  .size(),
              c.warned ? 1u : 0u)
        << c.name;
    EXPECT_EQ(logs->records().size(), c.warned ? 2u : 1u) << c.name;
    EXPECT_EQ(logs->find(c.found ? "Bundled speech model found at " + shipped.string()
                                 : "No bundled speech model at " + shipped.string() +
                                       " (first-run download will be used)")
                  .size(),
              1u)
        << c.name;
  }
  t.resources->fail_with("no resource folder");
  log::ScopedCapture logs;
  EXPECT_FALSE(locate_bundled_model(*t.app, spec).has_value());
  EXPECT_TRUE(logs->records().empty());
}

TEST(BundledModel, VerifiedDownloadNeedsFileMarkerAndExtras) {
  ModelTestApp t;
  const auto spec = small_spec();
  const fs::path dir = t.scratch / "default";
  auto lay_out = [&] {
    fs::remove_all(dir);
    write_file(dir / spec.filename, std::string(100, 'm'));
    write_file(dir / spec.marker_name(), spec.sha256);
    write_file(dir / "m.LICENSE.txt", std::string(10, 'l'));
    write_file(dir / "m.NOTICE.txt", std::string(4, 'n'));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool accepted;
  };
  std::vector<Case> cases = {
      {"complete", [] {}, true},
      {"marker in capitals with a line end",
       [&] { write_file(dir / spec.marker_name(), "  " + std::string(64, 'A') + "\r\n"); }, true},
      {"empty marker", [&] { write_file(dir / spec.marker_name(), ""); }, false},
      {"another digest", [&] { write_file(dir / spec.marker_name(), std::string(64, 'b')); }, false},
      {"marker not UTF-8", [&] { write_file(dir / spec.marker_name(), std::string(64, 'a') + "\xff"); }, false},
      {"no marker", [&] { fs::remove(dir / spec.marker_name()); }, false},
      {"model one byte short", [&] { write_file(dir / spec.filename, std::string(99, 'm')); }, false},
      {"model is a folder",
       [&] {
         fs::remove(dir / spec.filename);
         fs::create_directories(dir / spec.filename);
       },
       false},
      {"notice missing", [&] { fs::remove(dir / "m.NOTICE.txt"); }, false},
      {"notice of another size", [&] { write_file(dir / "m.NOTICE.txt", "12345"); }, false},
  };
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  cases.push_back({"marker is a pipe",
                   [&] {
                     fs::remove(dir / spec.marker_name());
                     ASSERT_TRUE(murmex::test_support::make_fifo(dir / spec.marker_name()));
                   },
                   false});
#endif
  for (const auto& c : cases) {
    lay_out();
    c.change();
    EXPECT_EQ(check_verified_download(dir, spec).has_value(), c.accepted) << c.name;
  }
  BundledModelSpec bare = spec;
  bare.extra_files.clear();
  lay_out();
  fs::remove(dir / "m.NOTICE.txt");
  EXPECT_EQ(check_verified_download(dir, bare), dir / spec.filename);
}

TEST(BundledModel, TheShippedCopyWinsOverADownload) {
  ModelTestApp t;
  const auto spec = small_spec();
  auto dir = default_models_dir(*t.app);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, t.models_dir() / "default");
  EXPECT_FALSE(locate_default_model(*t.app, spec).has_value());
  write_file(*dir / spec.filename, std::string(100, 'm'));
  write_file(*dir / spec.marker_name(), spec.sha256);
  write_file(*dir / "m.LICENSE.txt", std::string(10, 'l'));
  write_file(*dir / "m.NOTICE.txt", std::string(4, 'n'));
  {
    log::ScopedCapture logs(log::Level::Info);
    EXPECT_EQ(locate_default_model(*t.app, spec), *dir / spec.filename);
    EXPECT_EQ(logs->find("Downloaded default speech model found at " + (*dir / spec.filename).string()).size(), 1u);
  }
  const fs::path shipped = t.resources_dir() / "resources" / "models" / spec.filename;
  write_file(shipped, std::string(100, 's'));
  EXPECT_EQ(locate_default_model(*t.app, spec), shipped);
  fs::remove(shipped);
  AppHandle no_data(platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>()));
  EXPECT_FALSE(default_models_dir(no_data).ok());
  EXPECT_FALSE(locate_default_model(no_data, spec).has_value());
}

}  // namespace
}  // namespace murmex::models
