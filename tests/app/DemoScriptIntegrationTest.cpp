// scripts/demo in its headless form: the private Prosody with two users who are each other's
// contacts, two homes, both programs logged in, each sees the other online and a message
// arrives; afterwards nothing of the run is left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProsodyServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
const std::string kDemo =
    (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" / "demo")
        .string();

TEST(DemoScriptTest, CheckModeLogsBothUsersInAndCarriesAMessage) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    TempFolder temp;
    // The script's temporary folder goes under this one, so the clean-up can be checked.
    ChildProcess demo("/usr/bin/python3", {kDemo, "--check", "--binary", kBinary},
                      {"TMPDIR=" + temp.path()});
    std::vector<std::string> before;
    EXPECT_TRUE(demo.WaitForLine("demo: ok", 120000, &before))
        << (before.empty() ? std::string() : before.back());
    EXPECT_EQ(demo.WaitExit(30000), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace
}  // namespace zavrik::test
