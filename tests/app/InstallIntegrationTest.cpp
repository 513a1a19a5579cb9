// Installing the program as a Linux desktop program: `cmake --install` into a fresh prefix
// puts the program, its desktop entry, its icons and its AppStream metadata where desktops
// look for them, and the desktop tools accept the entry and the metadata.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {
namespace {

// Installs the built program once into a temporary prefix and checks what landed there. The suite
// setup runs the install and keeps its folder and result in static members, which the tests share
// and only read. Before each test the fixture asserts that the install succeeded, so a failed
// install stops every test body. One test inspects the installed files directly; the other two
// hand the desktop entry and the metadata to external validators, and skip when the tool is
// absent.
const std::string kId = ZAVRIK_APP_ID;

bool OnPath(const std::string& program) {
    // `command -v` is a shell builtin, so it needs /bin/sh; exit code 0 means the name was found.
    return RunToEnd("/bin/sh", {"-c", "command -v " + program}).exitCode == 0;
}

// Runs a shell command line with its error output joined to the output.
RunResult Shell(const std::string& line) {
    // The redirection is appended to the end of the line, so in a pipeline or list it would cover
    // only the last command.
    return RunToEnd("/bin/sh", {"-c", line + " 2>&1"}, 60000);
}

class InstallIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<TempFolder>();
        // The prefix folder must exist first, as its path goes into the command. Single quotes
        // keep paths with spaces whole, but a path containing a single quote would break the line.
        install_ = std::make_unique<RunResult>(Shell(std::string("'") + ZAVRIK_CMAKE +
                                                     "' --install '" + ZAVRIK_BUILD_DIR +
                                                     "' --prefix '" + prefix_->path() + "'"));
    }
    static void TearDownTestSuite() {
        install_.reset();
        prefix_.reset();
    }
    // The exit code is checked here because a fatal failure in SetUp keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(install_->exitCode, 0) << install_->output; }

    static std::string Path(const std::string& relative) {
        return prefix_->path() + "/" + relative;
    }

    static std::unique_ptr<TempFolder> prefix_;
    static std::unique_ptr<RunResult> install_;
};
std::unique_ptr<TempFolder> InstallIntegrationTest::prefix_;
std::unique_ptr<RunResult> InstallIntegrationTest::install_;

// Width and height from a PNG's header, or 0 x 0 when the file is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& data) {
    // The 24 bytes are signature (8), chunk length (4), chunk type (4), width (4) and height (4).
    // Testing the size first keeps the later reads in range.
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        data.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    const auto word = [&data](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            // Big-endian: bytes 00 00 01 00 give 256. Without the cast, a byte from 0x80 up would
            // sign-extend where char is signed and spoil the higher bits.
            value = value << 8 | static_cast<uint8_t>(data[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(InstallIntegrationTest, ProgramEntryIconsAndMetadataAreInPlace) {
    struct stat info {};
    ASSERT_EQ(stat(Path("bin/zavrik").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    const RunResult version = RunToEnd(Path("bin/zavrik"), {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output;

    const std::string entry = ReadTextFile(Path("share/applications/" + kId + ".desktop"));
    // The newlines on both sides make the whole line match, so `Exec=zavrik --flag` would fail.
    EXPECT_NE(entry.find("\nExec=zavrik\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + kId + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCategories=Network;InstantMessaging;\n"), std::string::npos);

    const std::string metadata = ReadTextFile(Path("share/metainfo/" + kId + ".metainfo.xml"));
    EXPECT_NE(metadata.find("<id>" + kId + "</id>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>"),
              std::string::npos);

    for (uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const std::string icon =
            ReadTextFile(Path("share/icons/hicolor/" + std::to_string(size) + "x" +
                              std::to_string(size) + "/apps/" + kId + ".png"));
        EXPECT_EQ(PngSize(icon), std::make_pair(size, size));
    }
}

TEST_F(InstallIntegrationTest, DesktopEntryValidates) {
    if (!OnPath("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is missing (package desktop-file-utils)";
    }
    const RunResult result =
        Shell("desktop-file-validate '" + Path("share/applications/" + kId + ".desktop") + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");  // not even a hint
}

TEST_F(InstallIntegrationTest, AppStreamMetadataValidates) {
    if (!OnPath("appstreamcli")) {
        GTEST_SKIP() << "appstreamcli is missing (package appstream)";
    }
    const RunResult result = Shell("appstreamcli validate --no-net --pedantic '" +
                                   Path("share/metainfo/" + kId + ".metainfo.xml") + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Warnings and pedantic remarks are searched for in the text, so they fail the test even when
    // the exit code is 0.
    EXPECT_EQ(result.output.find("W:"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("P:"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace zavrik::test
