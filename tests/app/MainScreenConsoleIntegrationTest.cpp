// The main screen of the real window (`zavrik --console`, Qt's offscreen platform) with
// three ICQ profiles of its own on the fake OSCAR server: the first one's list holds an
// online, an offline, a typing, an unread and an authorization-awaiting contact, and a
// screenshot shows each row's status picture, its mark and its name in the skin's colours.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeOscarServer.h"
#include "tests/support/TestTime.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

// What one row of the list shows, from its band of the screenshot: the status picture and
// the marks (in the standard skin's fills: unread yellow to orange, typing green,
// authorization red) at its left, and the brightest pixel of its name.
struct Cell {
    int onlinePixels = 0;  // the green status picture
    int unreadPixels = 0;
    int typingPixels = 0;
    int authorizePixels = 0;
    int nameBrightness = 0;
};

Cell Examine(const QImage& image, int top, int height) {
    Cell cell;
    for (int y = top; y < top + height && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p);
            const int g = qGreen(p);
            const int b = qBlue(p);
            if (x < height + 6) {
                cell.onlinePixels += g > r + 60 && g > b + 60 ? 1 : 0;
                cell.typingPixels += g >= 235 && r <= 140 && b <= 140 ? 1 : 0;
                cell.unreadPixels += r >= 235 && g >= 120 && g < r && b <= 80 ? 1 : 0;
                cell.authorizePixels += r >= 235 && g <= 100 && b <= 100 ? 1 : 0;
            } else if (x < height * 4) {
                cell.nameBrightness = std::max(cell.nameBrightness, std::min({r, g, b}));
            }
        }
    }
    return cell;
}

// The selected row's band: the selection fill along the right edge, far brighter than the
// dark window background. {top, height}; height 0 when there is no selection.
std::pair<int, int> SelectedBand(const QImage& image) {
    const int x = image.width() - 1;
    int top = -1;
    for (int y = 1; y < image.height(); ++y) {
        const int step = qGray(image.pixel(x, y)) - qGray(image.pixel(x, y - 1));
        if (top < 0 && step > 60) {
            top = y;
        } else if (top >= 0 && step < -60) {
            return {top, y - top};
        }
    }
    return {0, 0};
}

class MainScreenConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        for (const char* uin : {"111111", "222222", "666666"}) {
            server_.AddAccount(uin, std::string("pw") + uin);
        }
        server_.SetRoster("111111", {RosterEntry{"General", 1, 0, 1, "", {3, 4, 5, 6, 7}, false},
                                     RosterEntry{"222222", 1, 3, 0, "Боб", {}, false},
                                     RosterEntry{"333333", 1, 4, 0, "Гость", {}, false},
                                     RosterEntry{"444444", 1, 5, 0, "Никто", {}, false},
                                     RosterEntry{"555555", 1, 6, 0, "Ждун", {}, true},
                                     RosterEntry{"666666", 1, 7, 0, "Вера", {}, false}});
        server_.SetRoster("222222", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"111111", 1, 3, 0, "Алиса", {}, false}});
        server_.SetRoster("666666", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"111111", 1, 3, 0, "Алиса", {}, false}});
        OscarUser guest;
        guest.uin = "333333";
        guest.nick = "Гость";
        guest.online = true;
        server_.AddUser(guest);
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream settings(home_.path() + "/History/settings.txt", std::ios::binary);
        settings << "[settings]\r\nICQservers=" << server_.Address()
                 << "\r\ncolumns=1\r\nshowhistory=0\r\nshowkeys=0\r\ntypenotify=1\r\n";
        for (const char* uin : {"111111", "222222", "666666"}) {
            settings << "[" << uin << "]\r\nactive=1\r\npassw=pw" << uin << "\r\n";
        }
        settings.close();
        app_.emplace(kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
                     std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path(),
                                              "ZAVRIK_HOME=", "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(app_->WaitForLine("ready"));
        app_->WriteLine("connect");
        ASSERT_TRUE(Wait({"state 111111 4", "state 222222 4", "state 666666 4"}));
    }
    void TearDown() override {
        if (app_) {
            app_->WriteLine("quit");
            EXPECT_TRUE(app_->WaitForLine("bye", 10000));
            EXPECT_EQ(app_->WaitExit(), 0);
        }
        server_.Stop();
    }
    // Reads lines until each wanted line has come (in any order).
    bool Wait(std::vector<std::string> wanted, int timeoutMs = 20000) {
        const auto end = DeadlineIn(timeoutMs);
        while (!wanted.empty()) {
            const std::optional<std::string> line = app_->ReadLineBefore(end);
            if (!line) {
                return false;
            }
            seen_.push_back(*line);
            std::erase(wanted, *line);
        }
        return true;
    }
    std::string Seen() const { return JoinLines(seen_); }
    // The rows of the list, top to bottom: "PROFILE CONTACT".
    std::vector<std::string> Rows() {
        app_->WriteLine("rows");
        std::vector<std::string> lines;
        EXPECT_TRUE(app_->WaitForLine("rows end", 10000, &lines));
        std::vector<std::string> rows;
        for (const std::string& line : lines) {
            if (line.rfind("row ", 0) == 0) {
                rows.push_back(line.substr(line.find(' ', 4) + 1));
            }
        }
        return rows;
    }

    FakeOscarServer server_;
    TempFolder home_;
    TempFolder runtime_;
    TempFolder shots_;
    std::optional<ChildProcess> app_;
    std::vector<std::string> seen_;
};

TEST_F(MainScreenConsoleTest, RowsShowStatusMarksAndColours) {
    // Боб writes (unread), Вера types; Гость is online, Никто offline, Ждун awaits
    // authorization.
    app_->WriteLine("send 222222 111111 привет");
    app_->WriteLine("action 666666 111111 5 x");
    std::vector<std::string> rows;
    const auto end = DeadlineIn(10000);
    do {
        rows = Rows();
    } while (std::chrono::steady_clock::now() < end &&
             (rows.empty() || rows.front() != "111111 222222"));
    ASSERT_FALSE(rows.empty()) << Seen();
    EXPECT_EQ(rows.front(), "111111 222222") << Seen();  // unread first

    struct Expected {
        const char* row;
        bool online;
        bool unread;
        bool typing;
        bool authorize;
    };
    const Expected expected[] = {
        {"111111 222222", true, true, false, false},    // Боб
        {"111111 666666", true, false, true, false},    // Вера
        {"111111 333333", true, false, false, false},   // Гость
        {"111111 555555", false, false, false, true},   // Ждун
        {"111111 444444", false, false, false, false},  // Никто
    };
    // The typing notification may come after the message: look again until it shows. At
    // least fifty looks, and for as long as a slow build needs.
    QImage image;
    std::pair<int, int> band;
    const auto looksEnd = DeadlineIn(20000);
    for (int shot = 0; shot < 50 || std::chrono::steady_clock::now() < looksEnd; ++shot) {
        const std::string path = shots_.path() + "/main" + std::to_string(shot) + ".png";
        app_->WriteLine("screenshot " + path);
        ASSERT_TRUE(Wait({"screenshot " + path + " 360 640"})) << Seen();
        image = QImage(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull());
        band = SelectedBand(image);
        rows = Rows();
        const auto typing = std::find(rows.begin(), rows.end(), "111111 666666");
        if (band.second > 0 && typing != rows.end() &&
            Examine(image, int(typing - rows.begin()) * band.second, band.second).typingPixels >
                0) {
            break;
        }
        // Typing is sent once Вера's list knows Алиса: stop and start again.
        app_->WriteLine("action 666666 111111 5");
        app_->WriteLine("action 666666 111111 5 x");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Rows of one height from the top of the screen, one column.
    const int height = band.second;
    ASSERT_GT(height, 10);
    EXPECT_EQ(band.first % height, 0);
    const int selected = band.first / height;
    std::string listed;
    for (const std::string& row : rows) {
        listed += row + "\n";
    }
    SCOPED_TRACE(listed);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.row);
        const auto found = std::find(rows.begin(), rows.end(), e.row);
        ASSERT_NE(found, rows.end());
        const int index = int(found - rows.begin());
        const Cell cell = Examine(image, index * height, height);
        EXPECT_EQ(cell.onlinePixels > 20, e.online) << cell.onlinePixels;
        EXPECT_EQ(cell.unreadPixels > 10, e.unread) << cell.unreadPixels;
        EXPECT_EQ(cell.typingPixels > 10, e.typing) << cell.typingPixels;
        EXPECT_EQ(cell.authorizePixels > 10, e.authorize) << cell.authorizePixels;
        if (index != selected) {
            // Names in the skin's colours: "#F" for contacts, "#d" for offline ones.
            if (e.online) {
                EXPECT_GE(cell.nameBrightness, 235);
            } else {
                EXPECT_LT(cell.nameBrightness, 235);
                EXPECT_GT(cell.nameBrightness, 160);
            }
        }
    }
}

}  // namespace
}  // namespace zavrik::test
