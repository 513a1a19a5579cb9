// A chat through the console: `open` and `history` on the headless console, and the whole
// way through the window (`--console`, offscreen) against a private Prosody with a slixmpp
// peer: a message typed into the chat window and sent with the soft key reaches the peer
// exactly as typed, the answer with a smiley code is listed and drawn with its picture.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/ContactStore.h"
#include "media/Resources.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
const std::string kProfile = "XMPP://alice@localhost";
const std::string kPeer = "bob@localhost";
// The built-in smileys as a window of 640 pixels shows them: the large strip, 32 pixels
// square.
constexpr uint32_t kSmileyStrip = 188;
constexpr int kSmileySide = 32;

// A home whose profile knows the peer from its contact cache.
void WriteHome(const std::string& home, const std::string& server) {
    const std::string data = home + "/History";
    std::filesystem::create_directories(data);
    // The chat stays open after a send, so that it shows both lines.
    std::ofstream(data + "/settings.txt", std::ios::binary)
        << "[settings]\r\nsendclose=0\r\n[" << kProfile
        << "]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << server << "\r\ninsecure=1\r\n";
    std::ofstream(data + "/" + ContactStore::CacheFileName(Utf8ToWide(kProfile)), std::ios::binary)
        << "[" << kPeer << "]\r\nname=Bob\r\n";
}

// The lines up to the closing one, without the event lines that may come between.
std::vector<std::string> Answer(ChildProcess& app, const std::string& command,
                                const std::string& prefix, const std::string& closing) {
    std::vector<std::string> lines;
    EXPECT_TRUE(app.WriteLine(command));
    EXPECT_TRUE(app.WaitForLine(closing, 10000, &lines)) << command;
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(prefix, 0) != 0; });
    return lines;
}

// The next line that starts with one of the prefixes; other lines are passed over.
std::string NextOf(ChildProcess& app, const std::vector<std::string>& prefixes) {
    while (const std::optional<std::string> line = app.ReadLine()) {
        for (const std::string& prefix : prefixes) {
            if (line->rfind(prefix, 0) == 0) {
                return *line;
            }
        }
    }
    return "(no answer)";
}

// One `record` line split into letter, delivered flag and text; the time must be local
// time in one field.
struct RecordLine {
    std::string letter;
    std::string delivered;
    std::string text;
};
std::optional<RecordLine> ParseRecord(const std::string& line) {
    // "record L YYYY-MM-DDTHH:MM:SS D TEXT"
    static constexpr std::string_view kTime = "0000-00-00T00:00:00";
    const size_t time = 9;
    const size_t flag = time + kTime.size() + 1;
    if (line.size() < flag + 2 || line.rfind("record ", 0) != 0 || line[8] != ' ' ||
        std::string_view("IOSUR").find(line[7]) == std::string_view::npos ||
        line[flag - 1] != ' ' || (line[flag] != '0' && line[flag] != '1') ||
        line[flag + 1] != ' ') {
        return std::nullopt;
    }
    for (size_t i = 0; i < kTime.size(); ++i) {
        const char c = line[time + i];
        if (kTime[i] == '0' ? (c < '0' || c > '9') : c != kTime[i]) {
            return std::nullopt;
        }
    }
    return RecordLine{line.substr(7, 1), line.substr(flag, 1), line.substr(flag + 2)};
}

TEST(ChatConsoleTest, OpenAndHistoryOnTheHeadlessConsole) {
    TempFolder home;
    TempFolder runtime;
    // No server: the profile stays offline and what is sent waits, undelivered.
    WriteHome(home.path(), "127.0.0.1:1");
    ChildProcess app(kBinary, {"--headless", "--home", home.path()},
                     {"XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME="});
    ASSERT_TRUE(app.WaitForLine("ready"));
    const std::string p = kProfile;

    EXPECT_EQ(Answer(app, "history " + p + " " + kPeer, "record ", "history end"),
              std::vector<std::string>{});
    app.WriteLine("send " + p + " " + kPeer + " first line\\nsecond\\x09tab \\\\ <i>");
    app.WriteLine("send " + p + " " + kPeer + " два");
    const std::vector<std::string> records =
        Answer(app, "history " + p + " " + kPeer, "record ", "history end");
    ASSERT_EQ(records.size(), 2u);
    const std::optional<RecordLine> first = ParseRecord(records[0]);
    const std::optional<RecordLine> second = ParseRecord(records[1]);
    ASSERT_TRUE(first && second) << records[0] << "\n" << records[1];
    // Oldest first, escaped as every console text is, not yet delivered.
    EXPECT_EQ(first->letter, "O");
    EXPECT_EQ(first->delivered, "0");
    EXPECT_EQ(first->text, "first line\\nsecond\\x09tab \\\\ <i>");
    EXPECT_EQ(second->text, "два");

    struct Case {
        std::string command;
        std::string answer;
    };
    for (const Case& c : {
             Case{"open " + p + " " + kPeer, "opened " + p + " " + kPeer},
             Case{"open " + p + " nobody@localhost",
                  "error open: no such contact: nobody@localhost"},
             Case{"open XMPP://other@localhost " + kPeer,
                  "error no such profile: XMPP://other@localhost"},
             Case{"open " + p, "error open needs PROFILE CONTACT"},
             Case{"history " + p + " nobody@localhost",
                  "error history: no such contact: nobody@localhost"},
             Case{"history XMPP://other@localhost " + kPeer,
                  "error no such profile: XMPP://other@localhost"},
             Case{"history", "error history needs PROFILE CONTACT"},
         }) {
        ASSERT_TRUE(app.WriteLine(c.command));
        EXPECT_EQ(NextOf(app, {"opened ", "error ", "record ", "history end"}), c.answer)
            << c.command;
    }
    app.WriteLine("quit");
    EXPECT_TRUE(app.WaitForLine("bye"));
    EXPECT_EQ(app.WaitExit(), 0);
}

// The first icon of the built-in smiley strip: its opaque pixels and where they are.
struct Picture {
    std::vector<std::pair<QPoint, QRgb>> opaque;
};
Picture SmileyPicture() {
    const std::span<const uint8_t> gif = FindResource(ResourceType::Gif, kSmileyStrip);
    QImage strip;
    strip.loadFromData(gif.data(), static_cast<int>(gif.size()), "GIF");
    Picture picture;
    const QImage icon =
        strip.copy(0, 0, kSmileySide, kSmileySide).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) == 255) {
                picture.opaque.emplace_back(QPoint(x, y), icon.pixel(x, y) | 0xFF000000u);
            }
        }
    }
    return picture;
}

// Whether the picture's opaque pixels stand somewhere in the image exactly as they are.
bool Contains(const QImage& image, const Picture& picture) {
    const QImage shot = image.convertToFormat(QImage::Format_RGB32);
    for (int top = 0; top + kSmileySide <= shot.height(); ++top) {
        for (int left = 0; left + kSmileySide <= shot.width(); ++left) {
            bool all = true;
            for (const auto& [at, colour] : picture.opaque) {
                if ((shot.pixel(left + at.x(), top + at.y()) | 0xFF000000u) != colour) {
                    all = false;
                    break;
                }
            }
            if (all) {
                return true;
            }
        }
    }
    return false;
}

// The value of a JSON string field in one of the peer's lines.
std::string JsonField(const std::string& line, const std::string& key) {
    const std::string start = "\"" + key + "\": \"";
    const size_t from = line.find(start);
    if (from == std::string::npos) {
        return {};
    }
    const size_t begin = from + start.size();
    return line.substr(begin, line.find('"', begin) - begin);
}

TEST(ChatConsoleTest, AChatWithAPeerThroughTheWindow) {
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
    }
    const Picture smiley = SmileyPicture();
    ASSERT_GT(smiley.opaque.size(), 200u);

    ProsodyServer server;
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    XmppBot peer;
    ASSERT_TRUE(peer.Start("bob", "bob-pw", server.Port(), {"peer"}));
    TempFolder home;
    TempFolder runtime;
    TempFolder shots;
    WriteHome(home.path(), server.Address());
    ChildProcess app(kBinary, {"--console", "--home", home.path()},
                     {"XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME=", "WAYLAND_DISPLAY",
                      "DISPLAY", "QT_QPA_PLATFORM=offscreen",
                      std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
    ASSERT_TRUE(app.WaitForLine("ready"));
    app.WriteLine("connect " + kProfile);
    ASSERT_TRUE(app.WaitForLine("state " + kProfile + " 4", 60000)) << server.LogText();

    app.WriteLine("open " + kProfile + " " + kPeer);
    ASSERT_EQ(NextOf(app, {"opened ", "error "}), "opened " + kProfile + " " + kPeer);
    app.WriteLine("view");
    EXPECT_EQ(NextOf(app, {"view "}), "view chat");
    const auto screenshot = [&](const std::string& name) {
        const std::string path = shots.path() + "/" + name;
        app.WriteLine("screenshot " + path);
        EXPECT_EQ(NextOf(app, {"screenshot ", "error "}).rfind("screenshot " + path, 0), 0u);
        return QImage(QString::fromStdString(path));
    };
    const QImage empty = screenshot("empty.png");
    ASSERT_FALSE(empty.isNull());
    EXPECT_FALSE(Contains(empty, smiley));

    // Cyrillic, an emoji outside the BMP and a tag that must stay text.
    const std::string typed = "Привет, мир 🙂 <b>жирный?</b>";
    app.WriteLine("type " + typed);
    // The soft keys follow the editor when the window next has nothing else to do.
    std::string keys;
    for (int attempt = 0; attempt < 40 && keys != "softkeys Меню\tОтправить"; ++attempt) {
        app.ReadLine(attempt == 0 ? 0 : 100);
        app.WriteLine("softkeys");
        keys = NextOf(app, {"softkeys "});
    }
    EXPECT_EQ(keys, "softkeys Меню\tОтправить");
    app.WriteLine("key F2");
    const std::string received = peer.WaitEvent({"\"event\": \"message\""});
    ASSERT_FALSE(received.empty()) << server.LogText();
    EXPECT_NE(received.find("\"body\": " + XmppBot::Quote(typed) + ","), std::string::npos)
        << received;

    // The answer goes to the resource that wrote, whatever the presence routing.
    const std::string answer = "Ответ :-) до встречи";
    const std::string from = JsonField(received, "frm");
    ASSERT_EQ(from.rfind("alice@localhost/", 0), 0u) << received;
    peer.Command("message", {{"to", from}, {"body", answer}});
    ASSERT_TRUE(app.WaitForLine("message " + kProfile + " " + kPeer + " I " + answer, 15000));

    const std::vector<std::string> records =
        Answer(app, "history " + kProfile + " " + kPeer, "record ", "history end");
    ASSERT_EQ(records.size(), 2u);
    const std::optional<RecordLine> sent = ParseRecord(records[0]);
    const std::optional<RecordLine> got = ParseRecord(records[1]);
    ASSERT_TRUE(sent && got) << records[0] << "\n" << records[1];
    EXPECT_EQ(sent->letter, "O");
    EXPECT_EQ(sent->text, typed);
    EXPECT_EQ(got->letter, "I");
    EXPECT_EQ(got->text, answer);

    // The smiley's picture is decoded in the background: the line may show it a moment
    // after it was first drawn.
    QImage full;
    for (int attempt = 0; attempt < 20; ++attempt) {
        full = screenshot("full" + std::to_string(attempt) + ".png");
        if (full.isNull() || Contains(full, smiley)) {
            break;
        }
        app.ReadLine(250);
    }
    ASSERT_FALSE(full.isNull());
    ASSERT_EQ(full.size(), empty.size());
    // The list's two lines replace the empty list's text above the soft keys.
    int changed = 0;
    for (int y = 0; y < full.height() * 3 / 4; ++y) {
        for (int x = 0; x < full.width(); ++x) {
            changed += full.pixel(x, y) != empty.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 300);
    EXPECT_TRUE(Contains(full, smiley)) << "the smiley's picture is not on the screen";

    app.WriteLine("quit");
    EXPECT_TRUE(app.WaitForLine("bye", 30000));
    EXPECT_EQ(app.WaitExit(30000), 0);
}

}  // namespace
}  // namespace zavrik::test
