/*
 * Checks which folder the instance socket goes to: the one in XDG_RUNTIME_DIR if it is usable,
 * else a per-user folder under TMPDIR, and the home folder when the variable is unset or empty or
 * the per-user folder is refused. The environment belongs to the whole process, so ScopedEnv puts
 * the old values back when a scope ends.
 */
#include "platform/Instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace zavrik::platform {
namespace {

// Sets an environment variable for the test's scope (nothing: unset).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before Apply runs, because setenv may invalidate the pointer that getenv
            // returned.
            old_ = old;
        }
        Apply(value);
    }
    ~ScopedEnv() { Apply(old_); }

private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// /a/b/sock gives /a/b; a path without a slash comes back whole.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

TEST(InstanceSocketPath, RuntimeFolderOrAPrivateOneOrTheHome) {
    test::TempFolder home;
    test::TempFolder runtime;
    test::TempFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    const std::string privateFolder = tmp.path() + "/zavrik-" + std::to_string(getuid());
    const std::string file = runtime.path() + "/a-file";
    std::ofstream(file) << "x";

    struct Case {
        std::optional<std::string> runtime;
        std::string folder;
    };
    // The expected path has its links resolved, since the temporary folder may itself lie behind
    // one.
    const std::string canonicalHome = std::filesystem::canonical(home.path()).string();
    const Case cases[] = {
        {runtime.path(), runtime.path()},
        {runtime.path() + "/missing", privateFolder},
        {file, privateFolder},  // not a folder
        {std::nullopt, canonicalHome},
        {std::string(), canonicalHome},
    };
    for (const Case& c : cases) {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(FolderOf(InstanceSocketPath(home.path())), c.folder) << c.runtime.value_or("-");
    }
    struct stat info {};
    // The test never made this folder: asking for the socket path did. lstat does not follow
    // links, so a link here would fail the check.
    ASSERT_EQ(lstat(privateFolder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceSocketPath, AFallbackFolderOthersCouldEnterIsNotUsed) {
    test::TempFolder home;
    test::TempFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    // A missing folder, not an unset variable: unset would go straight to the home and never try
    // the per-user folder.
    ScopedEnv env("XDG_RUNTIME_DIR", "/nonexistent-runtime-folder");
    const std::string privateFolder = tmp.path() + "/zavrik-" + std::to_string(getuid());
    const std::string canonicalHome = std::filesystem::canonical(home.path()).string();

    // Made beforehand by someone else: open to everybody, or a link to elsewhere.
    ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
    // Set separately because the umask takes bits away from the mode given to mkdir.
    ASSERT_EQ(chmod(privateFolder.c_str(), 0777), 0);
    EXPECT_EQ(PrivateRuntimeFolder(), "");
    EXPECT_EQ(FolderOf(InstanceSocketPath(home.path())), canonicalHome);
    // The name must be free again, or symlink would fail.
    ASSERT_EQ(rmdir(privateFolder.c_str()), 0);

    test::TempFolder elsewhere;
    // The target has the right mode, which leaves the link itself as the reason for refusal.
    ASSERT_EQ(chmod(elsewhere.path().c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), privateFolder.c_str()), 0);
    EXPECT_EQ(PrivateRuntimeFolder(), "");
    EXPECT_EQ(FolderOf(InstanceSocketPath(home.path())), canonicalHome);
    unlink(privateFolder.c_str());
}

}  // namespace
}  // namespace zavrik::platform
