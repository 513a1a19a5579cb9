// The ICQ directory search as a user runs it in the real window (`zavrik --console`, Qt's
// offscreen platform): an ICQ profile of its own on the fake OSCAR server, which knows two
// people of the same surname. The search form is opened from the profile's menu, filled by
// keys, and one of the people found is added to the profile, on the server's list too.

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

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

// The first run of bright rows in a column near the right edge, in the upper half: the
// results view's selection fill reaches there, the fields' labels do not. {-1, -1} when none.
std::pair<int, int> BrightBand(const QImage& image) {
    const int x = image.width() - 5;
    int top = -1;
    for (int y = 0; y < image.height() / 2; ++y) {
        const bool bright = qGray(image.pixel(x, y)) > 128;
        if (bright && top < 0) {
            top = y;
        } else if (!bright && top >= 0) {
            return {top, y};
        }
    }
    return {top, top < 0 ? -1 : image.height() / 2};
}

class IcqSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("111111", "alice-pw");
        server_.SetRoster("111111", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"222222", 1, 3, 0, "Боб", {}, false}});
        OscarUser vera;
        vera.uin = "444444";
        vera.nick = "Вера";
        vera.firstName = "Вера";
        vera.lastName = "Петрова";
        vera.city = "Тверь";
        server_.AddUser(vera);
        // No nickname: her row leads with the UIN.
        OscarUser anna;
        anna.uin = "555555";
        anna.firstName = "Анна";
        anna.lastName = "Петрова";
        anna.mail = "anna@example.org";
        server_.AddUser(anna);
        OscarUser other;
        other.uin = "666666";
        other.nick = "Ося";
        other.lastName = "Сидоров";
        server_.AddUser(other);

        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
            << "[settings]\r\nICQservers=" << server_.Address()
            << "\r\ncolumns=1\r\n[111111]\r\nactive=1\r\npassw=alice-pw\r\n";
        app_.emplace(kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
                     std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path(),
                                              "ZAVRIK_HOME=", "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(app_->WaitForLine("ready"));
    }
    void TearDown() override {
        if (app_) {
            app_->WriteLine("quit");
            EXPECT_TRUE(app_->WaitForLine("bye", 10000, &seen_)) << Seen();
            EXPECT_EQ(app_->WaitExit(), 0);
            for (const std::string& line : seen_) {
                EXPECT_NE(line.rfind("error", 0), 0u) << line;
            }
        }
        server_.Stop();
    }

    // The lines a command prints up to (not including) `end`; the rest of what came is kept.
    std::vector<std::string> Answer(const std::string& command, const std::string& end) {
        app_->WriteLine(command);
        std::vector<std::string> lines;
        EXPECT_TRUE(app_->WaitForLine(end, 10000, &lines)) << command;
        std::vector<std::string> answer;
        for (const std::string& line : lines) {
            // Console events of the engine may come in between.
            if (line.rfind("item ", 0) == 0 || line.rfind("row ", 0) == 0 ||
                line.rfind("result ", 0) == 0) {
                answer.push_back(line);
            } else {
                seen_.push_back(line);
            }
        }
        return answer;
    }
    // Repeats the command until its answer satisfies `done` (a command chosen from a menu
    // and the results of a search come after the loop turned).
    template <typename Done>
    std::vector<std::string> AnswerWhen(const std::string& command, const std::string& end,
                                        Done done) {
        std::vector<std::string> answer;
        for (int i = 0; i < 100; ++i) {
            answer = Answer(command, end);
            if (done(answer)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return answer;
    }
    std::string View() {
        app_->WriteLine("view");
        for (int i = 0; i < 50; ++i) {
            const std::optional<std::string> line = app_->ReadLine();
            if (!line) {
                break;
            }
            if (line->rfind("view ", 0) == 0) {
                return *line;
            }
            seen_.push_back(*line);
        }
        return "(no view line)";
    }
    std::string ViewWhen(const std::string& wanted) {
        std::string view;
        for (int i = 0; i < 100 && view != wanted; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            view = View();
        }
        return view;
    }
    // The profile's own submenu: [Профили пользователя], then the profile's entry.
    std::vector<std::string> ProfileMenu() {
        const std::vector<std::string> main = Answer("menu 0", "menu end");
        const auto profiles =
            std::find(main.begin(), main.end(), "item 0 1 0 Профили пользователя");
        EXPECT_NE(profiles, main.end());
        const std::vector<std::string> list =
            Answer("menu " + std::to_string(profiles - main.begin()), "menu end");
        // Check-marked while the profile is connected.
        const auto entry = std::find_if(list.begin(), list.end(), [](const std::string& line) {
            return line == "item 0 1 0 111111" || line == "item 0 1 1 111111";
        });
        EXPECT_NE(entry, list.end());
        return Answer("menu " + std::to_string(entry - list.begin()), "menu end");
    }
    std::string SoftKeys() {
        app_->WriteLine("softkeys");
        for (int i = 0; i < 50; ++i) {
            const std::optional<std::string> line = app_->ReadLine();
            if (!line) {
                break;
            }
            if (line->rfind("softkeys ", 0) == 0) {
                return *line;
            }
            seen_.push_back(*line);
        }
        return "(no softkeys line)";
    }
    QImage Screenshot(const std::string& name) {
        const std::string path = shots_.path() + "/" + name;
        app_->WriteLine("screenshot " + path);
        EXPECT_TRUE(app_->WaitForLine("screenshot " + path + " 360 640", 10000, &seen_)) << Seen();
        return QImage(QString::fromStdString(path));
    }
    static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string Seen() const { return JoinLines(seen_); }

    FakeOscarServer server_;
    TempFolder home_;
    TempFolder runtime_;
    TempFolder shots_;
    std::optional<ChildProcess> app_;
    std::vector<std::string> seen_;
};

TEST_F(IcqSearchWindowTest, FoundPersonIsAddedFromTheResultsToTheProfileAndTheServerList) {
    // Offline there is nothing to search with: the item is there but disabled. The same
    // menu connects the profile.
    const std::vector<std::string> offline = ProfileMenu();
    EXPECT_TRUE(Contains(offline, "item 3024 0 0 Добавить контакт")) << Seen();
    ASSERT_TRUE(Contains(offline, "item 2924 1 0 Подключить")) << Seen();
    app_->WriteLine("choose 2924");
    ASSERT_TRUE(app_->WaitForLine("state 111111 4", 20000, &seen_)) << Seen();

    const std::vector<std::string> online = ProfileMenu();
    ASSERT_TRUE(Contains(online, "item 3024 1 0 Добавить контакт")) << Seen();
    app_->WriteLine("choose 3024");
    ASSERT_EQ(ViewWhen("view search"), "view search") << Seen();
    // The shot shows the form's native editors as the user sees them: white fields.
    const QImage fields = Screenshot("fields.png");
    EXPECT_NE(BrightBand(fields).first, -1);
    EXPECT_EQ(Answer("results", "results end"), std::vector<std::string>{});

    // The first field (UIN) has the keyboard; the surname is the fourth.
    for (int i = 0; i < 3; ++i) {
        app_->WriteLine("key Tab");
    }
    app_->WriteLine("type Петрова");
    app_->WriteLine("key Return");
    const std::vector<std::string> found =
        AnswerWhen("results", "results end",
                   [](const std::vector<std::string>& rows) { return rows.size() >= 2; });
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "result 0 1 <b>Вера</b> <i>444444</i><br><b>Имя:</b> Вера, <b>Фамилия:</b> "
                  "Петрова, <b>Город:</b> Тверь",
                  "result 1 0 <b>555555</b> <br><b>Имя:</b> Анна, <b>Фамилия:</b> Петрова, "
                  "<b>E-mail:</b> anna@example.org"}))
        << Seen();
    // The form asked the server's directory.
    EXPECT_TRUE(server_.WaitForClientSnac(0x25, 0x02));

    // The results view is what the window paints now: the selected first row's fill where
    // the fields were, and the soft keys of the results.
    const std::pair<int, int> first = BrightBand(Screenshot("results.png"));
    EXPECT_EQ(first.first, 0);
    EXPECT_GT(first.second, 10);
    EXPECT_EQ(SoftKeys(), "softkeys Новый поиск\tДобавить в профиль");

    // The second person, chosen by key, and "Добавить в профиль" on the right soft key.
    app_->WriteLine("key Down");
    const std::vector<std::string> second =
        AnswerWhen("results", "results end", [](const std::vector<std::string>& rows) {
            return rows.size() == 2 && rows[1].rfind("result 1 1 ", 0) == 0;
        });
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].rfind("result 1 1 ", 0), 0u) << second[1];
    // The fill moved down to the second row.
    EXPECT_GT(BrightBand(Screenshot("second.png")).first, first.second);
    app_->WriteLine("key F2");
    EXPECT_EQ(ViewWhen("view contactinfo"), "view contactinfo") << Seen();

    // The person is in the profile's list, named by the UIN, and on the server's list; the
    // other person found is on neither.
    const std::vector<std::string> rows =
        AnswerWhen("rows", "rows end",
                   [](const std::vector<std::string>& lines) { return lines.size() >= 2; });
    EXPECT_EQ(rows, (std::vector<std::string>{"row 0 111111 555555", "row 1 111111 222222"}))
        << Seen();
    EXPECT_TRUE(Contains(seen_, "contact 111111 555555 1 0 555555")) << Seen();
    const auto listed = [this](const std::string& uin) {
        const std::vector<RosterEntry> list = server_.Roster("111111");
        return std::count_if(list.begin(), list.end(),
                             [&uin](const RosterEntry& e) { return e.type == 0 && e.name == uin; });
    };
    for (int i = 0; i < 100 && listed("555555") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(listed("555555"), 1);
    EXPECT_EQ(listed("444444"), 0);
}

}  // namespace
}  // namespace zavrik::test
