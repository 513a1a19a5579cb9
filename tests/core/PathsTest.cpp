/*
 * Exercises the process-wide home folder: SetHomeFolder chooses it, and the other functions build
 * their paths from it. Each test works in a fresh temporary folder and calls SetHomeFolder before
 * reading a path, because the choice outlives the test that made it.
 */
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zavrik {
namespace {

namespace fs = std::filesystem;

class PathsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zavrik-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string root_;
};

TEST_F(PathsTest, HomeAndDataFoldersAreCreatedPrivate) {
    const std::string home = root_ + "/nested/home";
    SetHomeFolder(home);
    EXPECT_EQ(HomeFolder(), home + "/");
    ASSERT_TRUE(fs::is_directory(home));
    EXPECT_FALSE(fs::exists(home + "/History"));  // only on first use

    EXPECT_EQ(DataFolder(), home + "/History/");
    ASSERT_TRUE(fs::is_directory(home + "/History"));
    EXPECT_EQ(fs::status(home + "/History").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all);

    // A new home brings its own data folder.
    SetHomeFolder(root_ + "/other/");
    EXPECT_EQ(HomeFolder(), root_ + "/other/");
    EXPECT_EQ(DataFolder(), root_ + "/other/History/");
    EXPECT_TRUE(fs::is_directory(root_ + "/other/History"));
}

TEST_F(PathsTest, ExistingFolderKeepsItsMode) {
    // The group bits differ from the owner-only mode of a newly created folder, so a mode change
    // by SetHomeFolder would show here.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    SetHomeFolder(root_);
    EXPECT_EQ(fs::status(root_).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(PathsTest, ResolveInHome) {
    SetHomeFolder(root_);
    EXPECT_EQ(ResolveInHome("sounds/msg.wav"), root_ + "/sounds/msg.wav");
    EXPECT_EQ(ResolveInHome("/usr/share/sounds/a.wav"), "/usr/share/sounds/a.wav");
    EXPECT_EQ(ResolveInHome(""), root_ + "/");
}

TEST_F(PathsTest, HomeFromTheEnvironment) {
    const char* saved = std::getenv("ZAVRIK_HOME");
    // Copied at once, since a later setenv or unsetenv may invalidate the pointer getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("ZAVRIK_HOME", (root_ + "/env").c_str(), 1);
    // An empty argument makes SetHomeFolder consult the environment. ZAVRIK_HOME names the folder
    // itself, while XDG_DATA_HOME gets a "zavrik" subfolder; the first is unset before the second
    // is tried.
    SetHomeFolder("");
    EXPECT_EQ(HomeFolder(), root_ + "/env/");
    unsetenv("ZAVRIK_HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string previousXdg = xdg ? xdg : "";
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    SetHomeFolder("");
    EXPECT_EQ(HomeFolder(), root_ + "/zavrik/");
    if (previousXdg.empty()) {
        unsetenv("XDG_DATA_HOME");
    } else {
        setenv("XDG_DATA_HOME", previousXdg.c_str(), 1);
    }
    if (!previous.empty()) {
        setenv("ZAVRIK_HOME", previous.c_str(), 1);
    }
}

}  // namespace
}  // namespace zavrik
