// The menus' numbered item families (a group, a chat, a profile, an LED... plus its index)
// and the fixed commands of the views share one id space: the main window offers every
// command it does not know to those families, so a fixed id inside one would be taken for
// an item of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "accounts/AccountCommands.h"
#include "accounts/Profiles.h"
#include "accounts/Status.h"
#include "core/Commands.h"
#include "history/MessagePipeline.h"
#include "history/Notifier.h"
#include "ui/ChatWindow.h"
#include "ui/ContactInfoForm.h"
#include "ui/FieldForm.h"
#include "ui/HistoryPanel.h"
#include "ui/MainCommands.h"
#include "ui/MainMenus.h"
#include "ui/MessageEditor.h"
#include "ui/ProfileForm.h"
#include "ui/SearchForm.h"
#include "ui/SearchResultsView.h"

namespace zavrik::ui {
namespace {

struct Range {
    const char* name;
    uint16_t first;
    uint16_t count;
    bool Holds(uint16_t id) const { return id >= first && id < first + count; }
};

// A family whose size the program does not bound (LEDs, chats) keeps a block of 100.
constexpr uint16_t kBlock = 100;

const Range kRanges[] = {
    {"groups", kCmdGroupFirst, kGroupMenuLimit},
    {"vibration LEDs", kCommandVibroDevice, kBlock},
    {"x-statuses", kXStatusCommandBase + 1, kBlock},
    {"light LEDs", kCommandLightDevice, kBlock},
    {"chats", kCmdQuickChatFirst, kBlock},
    {"skins", kCmdSkinFirst, kSkinMenuLimit},
    {"quotes", kCommandFirstQuote, kBlock},
    {"smileys", MessageEditor::kFirstSmileyCommand, MessageEditor::kSmileyCommands},
    {"profile editors", kCmdProfileEditFirst, kMaxMenuProfiles},
    {"service presets", kCmdXmppPresetFirst, kMaxMenuProfiles},
    {"profile connections", kCmdProfileConnectFirst, kMaxMenuProfiles},
    {"profile searches", kCmdProfileSearchFirst, kMaxMenuProfiles},
    {"profile switches", kCmdProfileActiveFirst, kMaxMenuProfiles},
};

struct Own {
    const char* name;
    uint16_t id;
};

// The fixed commands of the views and forms, the low ones above all: those are where a
// family could reach.
const Own kOwn[] = {
    {"form enter", kCmdFormEnter},
    {"search back", kCmdFormBack},
    {"close chat", kCmdCloseChat},
    {"column back", kCmdColumnBack},
    {"column next", kCmdColumnNext},
    {"proxy type first", kCmdProxyTypeFirst},
    {"proxy type last", kCmdProxyTypeLast},
    {"next panel page", kCmdNextPanelPage},
    {"system minimise", kCmdSystemMinimize},
    {"profile delete", kCmdProfileDelete},
    {"profile insecure", kCmdProfileInsecure},
    {"profile toggle", kCmdProfileToggle},
    {"x-status none", kXStatusNoneCommand},
    {"vibration auto", kCommandVibroAuto},
    {"light blink", kCommandLightMsg},
    {"all groups", kCmdAllGroups},
    {"only online", kCmdOnlyOnline},
    {"open chat", kCmdOpenChat},
    {"page close", kCmdPageClose},
    {"profile save", kCmdProfileSave},
    {"new ICQ profile", kCmdNewIcqProfile},
    {"skin standard", kCmdSkinStandard},
    {"connect", kCmdConnect},
    {"disconnect all", kCmdDisconnectAll},
    {"contact info", kCmdContactInfo},
    {"fetch details", kCmdFetchDetails},
    {"chat send", kCmdChatSend},
    {"chat history", kCmdChatHistory},
    {"chat smileys", kCmdChatSmileys},
    {"record copy", kCmdRecordCopy},
    {"search find", kCmdSearchFind},
    {"search new", kCmdSearchNew},
    {"add to profile", kCmdAddToProfile},
    {"edit cut", kCmdEditCut},
    {"edit select all", kCmdEditSelectAll},
    {"full screen", kCmdFullScreen},
    {"right soft key", kCmdRightSoftKey},
    {"exit", kCmdExit},
    {"about", kCmdAbout},
    {"quick switch", kCmdQuickSwitch},
    {"profile list", kCmdProfileList},
    {"popup open", kCmdPopupOpen},
    {"popup close", kCmdPopupClose},
};

TEST(CommandIdsTest, TheNumberedFamiliesDoNotOverlap) {
    for (size_t i = 0; i < std::size(kRanges); ++i) {
        for (size_t j = i + 1; j < std::size(kRanges); ++j) {
            const Range& a = kRanges[i];
            const Range& b = kRanges[j];
            EXPECT_FALSE(a.Holds(b.first) || b.Holds(a.first)) << a.name << " and " << b.name;
        }
    }
    // The group filter has the hundred groups it is meant to have, and no more.
    EXPECT_EQ(kCmdGroupFirst, 1124);
    EXPECT_EQ(kCmdGroupFirst + kGroupMenuLimit - 1, 1223);
}

TEST(CommandIdsTest, NoFixedCommandLiesInANumberedFamily) {
    for (const Own& own : kOwn) {
        for (const Range& range : kRanges) {
            EXPECT_FALSE(range.Holds(own.id))
                << own.name << " (" << own.id << ") is an item of the " << range.name << " ("
                << range.first << " to " << range.first + range.count - 1 << ")";
        }
    }
}

}  // namespace
}  // namespace zavrik::ui
