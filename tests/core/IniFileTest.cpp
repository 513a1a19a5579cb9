/*
 * Checks the line-based document engine: splitting bytes into headers, entries and section ends,
 * saving through a writer, and splitting an entry at its equals sign. RecordingDocument stands in
 * for a real document; it stores each callback with its byte position and, on saving, emits the
 * lines a test gave it. The file tests work in a TempFolder that is deleted with its object. They
 * also cover the dirty flag, which a successful read or write clears and a failed one leaves set,
 * so that unsaved changes are not forgotten.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "core/RwLock.h"

namespace zavrik {
namespace {

namespace fs = std::filesystem;

// One OnLine callback; the defaulted comparison lets a test check a whole sequence at once.
struct Call {
    uint64_t position;
    int kind;
    std::string line;
    bool operator==(const Call&) const = default;
};

// Lets a failed comparison print the calls in readable form.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "{" << call.position << ", " << call.kind << ", \"" << call.line << "\"}";
}

// Records every call of the engine; Write emits the lines it was given.
class RecordingDocument : public IniFile {
public:
    RwLock& GetLock() override { return lock_; }
    void Write(LineWriter& writer) override {
        for (const auto& line : toWrite) {
            // The position is taken before the line is written, so it is the offset at which that
            // line starts.
            positions.push_back(writer.Position());
            WriteLine(writer, line);
        }
    }
    void OnLine(uint64_t position, int kind, std::string_view line) override {
        // The line is copied, so the record does not depend on the reader's buffer.
        calls.push_back({position, kind, std::string(line)});
    }

    std::vector<Call> calls;
    std::vector<WString> toWrite;
    std::vector<uint64_t> positions;

private:
    RwLock lock_;
};

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // The random suffix keeps test runs that share the temporary folder apart.
        path_ = fs::temp_directory_path() / ("zavrik-ini-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code error;
        // A test may have taken away the write permission, without which the contents cannot be
        // deleted. The error_code overloads keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, error);
        fs::remove_all(path_, error);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string Slurp(const std::string& path) {
    // Binary mode keeps CR and LF as they are on disk, which the tests compare byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void Spit(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr int H = IniFile::kHeader;
constexpr int E = IniFile::kEntry;
constexpr int X = IniFile::kSectionEnd;

// Positions are offsets into the raw input, with CR and LF counted: "junk" and its line end take 6
// bytes, so [a] is at 6 and k=1 at 11. A section end carries the offset of the next header, or the
// input length for the last one, and comes before that header's own call.
TEST(IniFileTest, SplitsLinesAndSections) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {"lines before the first header are ignored, CR before LF dropped",
         "junk\r\n[a]\r\nk=1\r\n\r\n[b]\nv\n",
         {{6, H, "[a]"},
          {11, E, "k=1"},
          {16, E, ""},
          {18, X, ""},
          {18, H, "[b]"},
          {22, E, "v"},
          {24, X, ""}}},
        {"the text after the last LF is an entry line, taken unchanged",
         "[a]\nlast\r",
         {{0, H, "[a]"}, {4, E, "last\r"}, {9, X, ""}}},
        {"even when it looks like a header",
         "[a]\n[b]",
         {{0, H, "[a]"}, {4, E, "[b]"}, {7, X, ""}}},
        {"only one CR before LF is dropped",
         "[a]\na\r\r\n",
         {{0, H, "[a]"}, {4, E, "a\r"}, {8, X, ""}}},
        {"header rule: two bytes at least, [ first, ] last",
         "[]\n[\nx]\n[x\n[ ]\n",
         {{0, H, "[]"},
          {3, E, "["},
          {5, E, "x]"},
          {8, E, "[x"},
          {11, X, ""},
          {11, H, "[ ]"},
          {15, X, ""}}},
        {"no header at all: only the final section end", "a=1\r\nb=2", {{8, X, ""}}},
    };
    for (const Case& c : cases) {
        RecordingDocument doc;
        ReadBytes(doc, c.input);
        EXPECT_EQ(doc.calls, c.expected) << c.name;
    }
}

TEST(IniFileTest, ReadFileFailsOnMissingOrEmptyFilesAndClearsDirtyOnSuccess) {
    TempFolder folder;
    RecordingDocument doc;
    doc.SetDirty();
    EXPECT_FALSE(ReadFile(doc, folder.File("missing.txt")));
    Spit(folder.File("empty.txt"), "");
    EXPECT_FALSE(ReadFile(doc, folder.File("empty.txt")));
    EXPECT_FALSE(ReadFile(doc, folder.path().string()));  // a folder is not a document
    EXPECT_TRUE(doc.calls.empty());
    EXPECT_TRUE(doc.IsDirty());

    Spit(folder.File("doc.txt"), "[a]\r\nx\r\n");
    EXPECT_TRUE(ReadFile(doc, folder.File("doc.txt")));
    // The three calls are the header, the entry and the final section end.
    EXPECT_EQ(doc.calls.size(), 3u);
    EXPECT_FALSE(doc.IsDirty());
}

TEST(IniFileTest, WritesUtf8LinesWithCrLfAndTracksPositionsWhenAppending) {
    TempFolder folder;
    const std::string path = folder.File("out.txt");
    RecordingDocument doc;
    doc.toWrite = {u"[h]", u"\u0416\u20AC=x"};
    doc.SetDirty();
    ASSERT_TRUE(WriteFile(doc, path, false));
    EXPECT_FALSE(doc.IsDirty());
    // The second line shows one two-byte and one three-byte UTF-8 character, so positions must
    // count bytes and not UTF-16 units.
    const std::string first = "[h]\r\n\xD0\x96\xE2\x82\xAC=x\r\n";
    EXPECT_EQ(Slurp(path), first);
    // A saved document is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Appending: positions continue from the end of the file, so a reader's offsets match.
    doc.toWrite = {u"[t]", u"z"};
    doc.positions.clear();
    ASSERT_TRUE(WriteFile(doc, path, true));
    EXPECT_EQ(Slurp(path), first + "[t]\r\nz\r\n");
    // The first save is 14 bytes long, so the appended lines start at 14 and, after "[t]" with its
    // CR LF, at 19.
    EXPECT_EQ(doc.positions, (std::vector<uint64_t>{first.size(), first.size() + 5}));

    ReadFile(doc, path);
    // Calls 0 to 2 are the header, entry and end of the first section, so the appended header is
    // call 3. Its offset equals the position recorded while writing.
    EXPECT_EQ(doc.calls[3], (Call{first.size(), H, "[t]"}));
}

TEST(IniFileTest, FailedReplaceLeavesOldContentAndNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.File("doc.txt");
    // A non-empty folder in place of the file makes the final rename fail, even for root.
    fs::create_directories(path);
    Spit(path + "/keep", "old");
    RecordingDocument doc;
    doc.toWrite = {u"new"};
    doc.SetDirty();
    EXPECT_FALSE(WriteFile(doc, path, false));
    EXPECT_TRUE(doc.IsDirty()) << "a failed save must be retried";
    EXPECT_EQ(Slurp(path + "/keep"), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) {
        ++entries;
    }
    // Only the folder that blocks the rename may remain.
    EXPECT_EQ(entries, 1u) << "the temporary file was left behind";
}

TEST(IniFileTest, UnwritableFolderKeepsTheOldFile) {
    TempFolder folder;
    const std::string path = folder.File("doc.txt");
    Spit(path, "old\r\n");
    // Without write permission no new file can be created in the folder, though the old file
    // itself could still be overwritten. The save must fail and not fall back to writing in place,
    // which would risk the old content.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // A process with root rights can create the probe file anyway, and then the failure under test
    // cannot be produced.
    if (std::ofstream(folder.File("probe"))) {
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    RecordingDocument doc;
    doc.toWrite = {u"new"};
    EXPECT_FALSE(WriteFile(doc, path, false));
    EXPECT_EQ(Slurp(path), "old\r\n");
}

TEST(IniFileTest, ReadWholeFileRefusesFilesOverTheLimit) {
    TempFolder folder;
    Spit(folder.File("f"), std::string(100, 'x'));
    AString out;
    // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99. The failed read
    // also empties the output, which still held the earlier content.
    EXPECT_TRUE(ReadWholeFile(folder.File("f"), out, 100));
    EXPECT_EQ(out.size(), 100u);
    EXPECT_FALSE(ReadWholeFile(folder.File("f"), out, 99));
    EXPECT_TRUE(out.empty());
}

// The first equals sign divides the line, so "a=b=c" has the value "b=c". Spaces before the key
// and after the value are kept, an empty key or value is accepted, and a line without the sign is
// refused.
TEST(IniFileTest, SplitEntryTrimsTheKeyEndAndTheValueStart) {
    struct Case {
        std::u16string_view line;
        bool ok;
        std::u16string_view key, value;
    };
    const Case cases[] = {
        {u"key \t=value", true, u"key", u"value"},
        {u"k=  v  ", true, u"k", u"v  "},
        {u" k=v", true, u" k", u"v"},
        {u"a=b=c", true, u"a", u"b=c"},
        {u"=v", true, u"", u"v"},
        {u"k=", true, u"k", u""},
        {u"no equals", false, u"", u""},
    };
    for (const Case& c : cases) {
        WStringView key, value;
        EXPECT_EQ(SplitEntry(c.line, key, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
    std::string_view key, value;
    // In narrow text the control byte 0x01 is trimmed like a space, but 0xC0 must stay. As a
    // signed char it is negative, so a signed comparison with the space would trim it as well.
    ASSERT_TRUE(SplitEntry(std::string_view("a \x01= \xC0"), key, value));
    EXPECT_EQ(key, "a");
    EXPECT_EQ(value, "\xC0");
}

// Binary garbage and very long lines: every byte ends up in exactly one call, in order.
TEST(IniFileTest, GarbageAndLongLinesAreSplitWithoutLoss) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes = "[g]\n";
    const char specials[] = {'\n', '\r', '[', ']', '=', '\0'};
    for (int i = 0; i < 200000; ++i) {
        const unsigned pick = random() % 16;
        // Six of the sixteen picks choose a byte from the table, which makes line ends, brackets
        // and zero bytes far more frequent than in uniform noise.
        bytes.push_back(pick < 6 ? specials[pick] : static_cast<char>(random()));
    }
    // The leading LF closes the garbage, so the long line holds exactly 1 MiB of letters.
    bytes += "\n" + std::string(1 << 20, 'L') + "\n";
    RecordingDocument doc;
    ReadBytes(doc, bytes);
    ASSERT_FALSE(doc.calls.empty());
    EXPECT_EQ(doc.calls.back(), (Call{bytes.size(), X, ""}));
    bool sawLongLine = false;
    for (const Call& call : doc.calls) {
        // This must stop the test on failure, because compare throws when the position lies past
        // the end.
        ASSERT_LE(call.position + call.line.size(), bytes.size());
        // The recorded text must match the input at its recorded offset, which ties both values
        // together even for lines with zero bytes.
        EXPECT_EQ(bytes.compare(call.position, call.line.size(), call.line), 0);
        sawLongLine = sawLongLine || call.line.size() == (1u << 20);
    }
    EXPECT_TRUE(sawLongLine);
}

}  // namespace
}  // namespace zavrik
