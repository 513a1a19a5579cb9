#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets/FuzzTargets.h"

namespace zavrik {
namespace fuzz {

// Test names and failure messages show the target's name, not its bytes.
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = ZAVRIK_FUZZ_DIR;

// The kept inputs of a target: its seed corpus and every input that once made it fail.
std::vector<fs::path> InputsOf(std::string_view target) {
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = kFuzzDir / kind / target;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The replayed input's name, for the failure message of a broken invariant.
std::string current;

void RecordFailure(const char* message) {
    ADD_FAILURE() << current << ": " << message;
}

class FuzzRegressionTest : public testing::TestWithParam<fuzz::Target> {
protected:
    void SetUp() override { fuzz::SetCheckFailureHandler(&RecordFailure); }
    void TearDown() override { fuzz::SetCheckFailureHandler(nullptr); }
};

TEST_P(FuzzRegressionTest, ReplaysEveryKeptInput) {
    const fuzz::Target& target = GetParam();
    const std::vector<fs::path> inputs = InputsOf(target.name);
    // A target without seeds would start its smoke run from nothing.
    ASSERT_FALSE(inputs.empty()) << "no corpus for " << target.name;
    for (const fs::path& path : inputs) {
        current = path.string();
        const std::string bytes = Slurp(path);
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << current;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, testing::ValuesIn(fuzz::AllTargets()),
                         [](const testing::TestParamInfo<fuzz::Target>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A folder whose target was renamed would silently stop being replayed.
TEST(FuzzRegressionFolders, NameExistingTargets) {
    for (const char* kind : {"corpus", "regressions"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(kFuzzDir / kind, error)) {
            if (!entry.is_directory()) {
                continue;
            }
            const std::string name = entry.path().filename().string();
            const auto targets = fuzz::AllTargets();
            EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                                    [&](const fuzz::Target& t) { return t.name == name; }))
                << kind << "/" << name << " belongs to no fuzz target";
        }
    }
}

}  // namespace
}  // namespace zavrik
