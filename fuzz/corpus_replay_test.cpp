// Every file under fuzz/corpus/<target>/ goes through its target's checks, so
// that a seed stays valid and a past finding, once added there, stays fixed.
// A broken promise aborts with the target's message and the file's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "test_support/files.h"

namespace fuzz {

// A target shows as its name in the test list, not as the bytes of its record.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files(const char* target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(FUZZ_CORPUS_DIR) / target;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public testing::TestWithParam<fuzz::Target> {};

TEST_P(CorpusReplay, EveryFilePassesItsTarget) {
  const fuzz::Target target = GetParam();
  const std::vector<fs::path> files = corpus_files(target.name);
  ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
  for (const fs::path& file : files) {
    const std::string bytes = test_support::read_file(file);
    fuzz::set_input_label(file.string());
    EXPECT_EQ(0, target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        << file;
  }
  fuzz::set_input_label("");
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(fuzz::kTargets),
                         [](const testing::TestParamInfo<fuzz::Target>& param) {
                           return std::string(param.param.name);
                         });

// Every corpus folder belongs to a target, so that no folder of findings is
// silently left out of the replay.
TEST(CorpusReplay, EveryFolderHasATarget) {
  for (const fs::directory_entry& e : fs::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (!e.is_directory()) continue;
    const std::string name = e.path().filename().string();
    const bool known = std::any_of(std::begin(fuzz::kTargets), std::end(fuzz::kTargets),
                                   [&](const fuzz::Target& t) { return name == t.name; });
    EXPECT_TRUE(known) << "corpus folder without a target: " << name;
  }
}

}  // namespace
