// The contact list of a 5,000-item roster in the window: a private Prosody whose user's
// roster (written straight into its storage) holds 5,000 contacts in a handful of groups,
// twelve of them logged in as real peers; the window front end (`--console`, offscreen)
// logs in as that user. `rows` must list everyone, the online contacts first, in the
// order this test works out from the listing rules itself; presence changes and incoming
// messages move rows.
//
// Twelve online peers: they spread over the whole alphabet and over every kind of show,
// one has no name (its identifier is shown), one has two resources, and several share
// names up to case with offline contacts. More would add nothing the order can show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Text.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlainXmppClient.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TestTime.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr char kProfile[] = "XMPP://user@localhost";
constexpr char kPassword[] = "pw";
constexpr size_t kRosterSize = 5000;

struct RosterItem {
    std::string user;  // "c0042"; the identifier is user@localhost
    std::u16string name;
    std::vector<std::u16string> groups;
    std::string Jid() const { return user + "@localhost"; }
};

// A fixed walk through names of both alphabets, in both cases, with some that differ only
// in case, some that begin with signs, XML and Lua specials, and one in twenty empty.
std::vector<RosterItem> MakeRoster() {
    static const std::u16string kFirst[] = {
        u"Anna",    u"alex",       u"Boris",   u"bella",      u"Carl",    u"Dmitri", u"eva",
        u"Fyodor",  u"Gleb",       u"ivan",    u"IVAN",       u"Jana",    u"kira",   u"Lev",
        u"Maria",   u"nina",       u"Oleg",    u"Pavel",      u"roman",   u"Sasha",  u"Taras",
        u"Vera",    u"yuri",       u"Zoya",    u"Анна",       u"борис",   u"Вера",   u"глеб",
        u"Дмитрий", u"Ёжик",       u"ёлка",    u"Евгений",    u"ЖАННА",   u"зоя",    u"Ирина",
        u"Юрий",    u"яна",        u"Эдуард",  u"_root",      u"[admin]", u"007",    u"~me",
        u"a&b <c>", u"say \"hi\"", u"O'Brien", u"back\\slash"};
    static const std::u16string kLast[] = {u"",           u" Petrov", u" smith", u" ИВАНОВ",
                                           u" кузнецова", u" Ng",     u" NG",    u" ng",
                                           u" Ёлкин",     u" 2",      u" 10"};
    static const std::u16string kGroups[] = {u"Друзья", u"Работа", u"Семья", u"Clients",
                                             u"Old school"};
    std::vector<RosterItem> roster;
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (size_t i = 0; i < kRosterSize; ++i) {
        RosterItem item;
        char user[16];
        std::snprintf(user, sizeof user, "c%04zu", i);
        item.user = user;
        if (next(20) != 0) {
            item.name = kFirst[next(static_cast<uint32_t>(std::size(kFirst)))] +
                        kLast[next(static_cast<uint32_t>(std::size(kLast)))];
        }
        if (i % 50 != 0) {
            item.groups.push_back(kGroups[i % std::size(kGroups)]);
            if (i % 7 == 0) {
                item.groups.push_back(kGroups[(i + 2) % std::size(kGroups)]);
            }
        }
        roster.push_back(std::move(item));
    }
    return roster;
}

// The peers logged in at the start: roster index, resource and show.
struct PeerLogin {
    size_t index;
    std::string resource;
    std::string show;  // empty: plain available
};
const PeerLogin kPeers[] = {{7, "pc", ""},         {400, "pc", "away"},     {812, "pc", "xa"},
                            {1234, "home", "dnd"}, {1234, "phone", "away"}, {1750, "pc", "chat"},
                            {2222, "pc", ""},      {2600, "pc", "away"},    {3001, "pc", "dnd"},
                            {3456, "pc", "xa"},    {3999, "pc", ""},        {4444, "pc", "chat"},
                            {4998, "pc", ""}};
// Logs in later.
constexpr size_t kLatePeer = 2500;

std::string Presence(const std::string& show) {
    return show.empty() ? "<presence/>" : "<presence><show>" + show + "</show></presence>";
}

// The listing's case folding for the letters the roster uses (ASCII, Russian, Ё).
char16_t Folded(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'А' && c <= u'Я')) {
        return static_cast<char16_t>(c + 0x20);
    }
    return c == u'Ё' ? u'ё' : c;
}

// What the row order compares when no chat is open: more unread messages first, online
// before offline, then the shown name (the identifier when the name is empty) without
// regard to case.
struct OrderKey {
    int unread;  // negated, so that more sorts first
    bool offline;
    std::u16string name;
    auto operator<=>(const OrderKey&) const = default;
};

OrderKey KeyOf(const RosterItem& item, const std::set<std::string>& online,
               const std::map<std::string, int>& unread) {
    std::u16string name = item.name.empty() ? Utf8ToWide(item.Jid()) : item.name;
    std::transform(name.begin(), name.end(), name.begin(), Folded);
    const auto found = unread.find(item.Jid());
    return {found == unread.end() ? 0 : -found->second, online.count(item.Jid()) == 0, name};
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

class LargeRosterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProsodyServer::Installed()) {
            GTEST_SKIP() << "prosody is not installed (scripts/setup)";
        }
        ProsodyOptions options;
        options.quietLog = true;
        server_ = std::make_unique<ProsodyServer>(options);
        SeedServer();
        ASSERT_TRUE(server_->Start({})) << server_->LogText();
        for (const PeerLogin& peer : kPeers) {
            ASSERT_TRUE(LogInPeer(peer.index, peer.resource, peer.show));
        }
    }

    void SeedServer() {
        std::string roster = "{ [false] = { version = 1; pending = {}; };\n";
        for (const RosterItem& item : roster_) {
            roster +=
                "[" + ProsodyServer::LuaString(item.Jid()) + "] = { subscription = \"both\"; ";
            if (!item.name.empty()) {
                roster += "name = " + ProsodyServer::LuaString(WideToUtf8(item.name)) + "; ";
            }
            roster += "groups = { ";
            for (const std::u16string& group : item.groups) {
                roster += "[" + ProsodyServer::LuaString(WideToUtf8(group)) + "] = true; ";
            }
            roster += "}; };\n";
        }
        roster += "}";
        ASSERT_TRUE(server_->WriteStored("accounts", "user", "{ password = \"pw\"; }"));
        ASSERT_TRUE(server_->WriteStored("roster", "user", roster));
        // The peers hold the user in their rosters too, so their presence reaches it.
        std::set<size_t> peers = {kLatePeer};
        for (const PeerLogin& peer : kPeers) {
            peers.insert(peer.index);
        }
        for (const size_t index : peers) {
            const std::string& user = roster_[index].user;
            ASSERT_TRUE(server_->WriteStored("accounts", user, "{ password = \"pw\"; }"));
            ASSERT_TRUE(server_->WriteStored(
                "roster", user,
                "{ [false] = { version = 1; pending = {}; }; [\"user@localhost\"] = { "
                "subscription = \"both\"; groups = {}; }; }"));
        }
    }

    bool LogInPeer(size_t index, const std::string& resource, const std::string& show) {
        auto client = std::make_unique<PlainXmppClient>();
        const std::string& user = roster_[index].user;
        if (!client->LogIn(server_->Port(), user, kPassword, resource) ||
            !client->Send(Presence(show))) {
            ADD_FAILURE() << user << "/" << resource << " did not log in: " << client->Received();
            return false;
        }
        peers_[roster_[index].Jid() + "/" + resource] = std::move(client);
        return true;
    }
    void LogOutPeer(size_t index, const std::string& resource) {
        peers_.erase(roster_[index].Jid() + "/" + resource);
    }
    void SendMessage(size_t index, const std::string& resource, const std::string& text) {
        const auto found = peers_.find(roster_[index].Jid() + "/" + resource);
        ASSERT_NE(found, peers_.end());
        ASSERT_TRUE(found->second->Send("<message to='user@localhost' type='chat'><body>" + text +
                                        "</body></message>"));
        ++unread_[roster_[index].Jid()];
    }
    // The bare JIDs with at least one resource logged in.
    std::set<std::string> Online() const {
        std::set<std::string> online;
        for (const auto& [full, client] : peers_) {
            online.insert(full.substr(0, full.find('/')));
        }
        return online;
    }

    void StartWindow() {
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
            << "[" << kProfile << "]\r\nactive=1\r\npassw=" << kPassword
            << "\r\nserver=" << server_->Address() << "\r\ninsecure=1\r\n";
        app_ = std::make_unique<ChildProcess>(
            kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
            std::vector<std::string>{
                "XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "DISPLAY", "WAYLAND_DISPLAY",
                "QT_QPA_PLATFORM=offscreen",
                std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
        ASSERT_TRUE(app_->WaitForLine("ready", 30000));
        app_->WriteLine(std::string("connect ") + kProfile);
        ASSERT_TRUE(app_->WaitForLine(std::string("state ") + kProfile + " 4", 60000))
            << server_->LogText();
    }

    // Reads the console's lines until `done` holds for the statuses the contact lines
    // showed last (identifier -> status), or the time runs out.
    bool WaitStatuses(const std::function<bool(const std::map<std::string, int>&)>& done,
                      int timeoutMs = 60000) {
        const auto deadline = DeadlineIn(timeoutMs);
        while (!done(statuses_)) {
            const std::optional<std::string> line = app_->ReadLineBefore(deadline);
            if (!line) {
                return false;
            }
            Note(*line);
        }
        return true;
    }
    // Keeps the statuses of contact lines and counts the incoming messages.
    void Note(const std::string& line) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 4 && f[0] == "contact" && f[1] == kProfile) {
            statuses_[f[2]] = std::stoi(f[3]);
        } else if (f.size() >= 4 && f[0] == "message" && f[1] == kProfile && f[3] == "I") {
            ++messages_[f[2]];
        }
    }
    // Until every roster contact has been shown, the online ones not offline and the others
    // offline.
    bool WaitForPresences() {
        return WaitStatuses([this](const std::map<std::string, int>& seen) {
            const std::set<std::string> online = Online();
            if (seen.size() < roster_.size()) {
                return false;
            }
            for (const RosterItem& item : roster_) {
                const auto found = seen.find(item.Jid());
                if (found == seen.end() ||
                    (found->second != 1) != (online.count(item.Jid()) != 0)) {
                    return false;
                }
            }
            return true;
        });
    }

    // The identifiers `rows` prints, in its order.
    std::vector<std::string> Rows() {
        std::vector<std::string> lines;
        EXPECT_TRUE(app_->WriteLine("rows"));
        EXPECT_TRUE(app_->WaitForLine("rows end", 30000, &lines));
        std::vector<std::string> rows;
        for (const std::string& line : lines) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() == 4 && f[0] == "row") {
                EXPECT_EQ(f[1], std::to_string(rows.size()));
                EXPECT_EQ(f[2], kProfile);
                rows.push_back(f[3]);
            } else {
                Note(line);
            }
        }
        return rows;
    }

    // The rows against the order worked out here: the same contacts, online ones first,
    // and at every position a contact with the same order key as the expected one (contacts
    // whose keys are equal may stand in either order).
    void ExpectOrder(const std::vector<std::string>& rows) {
        const std::set<std::string> online = Online();
        std::map<std::string, OrderKey> keys;
        std::vector<OrderKey> expected;
        for (const RosterItem& item : roster_) {
            keys.emplace(item.Jid(), KeyOf(item, online, unread_));
            expected.push_back(keys.at(item.Jid()));
        }
        std::sort(expected.begin(), expected.end());

        ASSERT_EQ(rows.size(), roster_.size());
        EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size())
            << "a contact is listed twice";
        // Online first (among the rows without unread messages, which come before all):
        // the last online row stands before the first offline one.
        size_t lastOnline = 0;
        size_t firstOffline = rows.size();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (unread_.count(rows[i]) != 0) {
                continue;
            }
            if (online.count(rows[i]) != 0) {
                lastOnline = i;
            } else {
                firstOffline = std::min(firstOffline, i);
            }
        }
        EXPECT_LT(lastOnline, firstOffline)
            << rows[lastOnline] << " is online at row " << lastOnline << ", after offline "
            << (firstOffline < rows.size() ? rows[firstOffline] : "") << " at row " << firstOffline;
        // The whole order; the first differences tell enough.
        std::string differences;
        size_t wrong = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto found = keys.find(rows[i]);
            ASSERT_NE(found, keys.end()) << rows[i] << " is not in the roster";
            if (found->second != expected[i] && ++wrong <= 5) {
                differences += "\nrow " + std::to_string(i) + " is " + rows[i] + " \"" +
                               WideToUtf8(found->second.name) + "\", expected a contact named \"" +
                               WideToUtf8(expected[i].name) + "\"" +
                               (expected[i].offline ? " (offline)" : " (online)");
            }
        }
        EXPECT_EQ(wrong, 0u) << "rows out of order, the first of them:" << differences;
    }

    const std::vector<RosterItem> roster_ = MakeRoster();
    std::unique_ptr<ProsodyServer> server_;
    std::map<std::string, std::unique_ptr<PlainXmppClient>> peers_;  // by full JID
    std::map<std::string, int> statuses_;
    std::map<std::string, int> messages_;  // incoming messages the console showed
    std::map<std::string, int> unread_;    // messages sent to the user by the peers
    TempFolder home_;
    TempFolder runtime_;
    std::unique_ptr<ChildProcess> app_;
};

TEST_F(LargeRosterWindowTest, RowsFollowTheListingRulesAsPresenceAndMessagesChange) {
    StartWindow();
    ASSERT_TRUE(WaitForPresences())
        << statuses_.size() << " of " << roster_.size() << " contacts shown";
    ExpectOrder(Rows());

    struct Change {
        const char* what;
        std::function<void()> act;
        size_t contact;  // whose next contact line (and messages) end the change
    };
    const Change changes[] = {
        {"the only resource of a peer leaves", [this] { LogOutPeer(7, "pc"); }, 7},
        {"one of two resources leaves: still online", [this] { LogOutPeer(1234, "home"); }, 1234},
        {"an offline contact logs in", [this] { LogInPeer(kLatePeer, "pc", "chat"); }, kLatePeer},
        {"a message lists its sender first", [this] { SendMessage(2222, "pc", "hello"); }, 2222},
        {"more unread messages stand before fewer",
         [this] {
             SendMessage(3999, "pc", "one");
             SendMessage(3999, "pc", "two");
         },
         3999},
        {"unread messages outweigh going offline", [this] { LogOutPeer(2222, "pc"); }, 2222},
        {"the other resource leaves too", [this] { LogOutPeer(1234, "phone"); }, 1234},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string jid = roster_[change.contact].Jid();
        statuses_.erase(jid);
        change.act();
        const bool expectOnline = Online().count(jid) != 0;
        ASSERT_TRUE(WaitStatuses([&](const std::map<std::string, int>& seen) {
            const auto found = seen.find(jid);
            return found != seen.end() && (found->second != 1) == expectOnline &&
                   messages_[jid] == unread_[jid];
        })) << jid;
        ExpectOrder(Rows());
    }

    app_->WriteLine("quit");
    EXPECT_TRUE(app_->WaitForLine("bye", 30000));
    EXPECT_EQ(app_->WaitExit(30000), 0);
}

}  // namespace
}  // namespace zavrik::test
