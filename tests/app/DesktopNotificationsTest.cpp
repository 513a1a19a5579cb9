// The pop-up's buttons act on the pop-up's own contact, even after another contact wrote.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "accounts/AccountList.h"
#include "app/DesktopNotifications.h"
#include "core/Commands.h"

namespace zavrik {
namespace {

// Records each command with the last correspondents of the two test accounts as the command
// finds them ("first|second"); the composite answers with the first one set.
class RecordingRunner {
public:
    bool RunCommand(uint16_t id) {
        AccountList& accounts = GetAccountList();
        runs.push_back({id, accounts.Get(u"popup-first")->LastCorrespondentId() + u"|" +
                                accounts.Get(u"popup-second")->LastCorrespondentId()});
        return true;
    }

    struct Run {
        uint16_t command;
        WString lastCorrespondents;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
};

TEST(DesktopNotificationsTest, ButtonsMakeThePopupsContactTheLastCorrespondent) {
    AccountList& accounts = GetAccountList();
    for (const char16_t* name : {u"popup-first", u"popup-second"}) {
        accounts.Add(name, std::make_unique<Account>());
        accounts.Get(name)->setActive(true, false);
    }
    Account& first = *accounts.Get(u"popup-first");
    Account& second = *accounts.Get(u"popup-second");
    first.SetLastCorrespondent(u"111");  // wrote last, after the second account's contact

    RecordingRunner host;
    const CommandRunner run = [&host](uint16_t id) { return host.RunCommand(id); };
    EXPECT_TRUE(RunPopupCommand(run, kCmdPopupOpen, {u"popup-second", u"222"}));
    // A pop-up without a contact, or of an unknown profile, leaves the last correspondent.
    EXPECT_TRUE(RunPopupCommand(run, kCmdPopupClose, {}));
    EXPECT_TRUE(RunPopupCommand(run, kCmdPopupClose, {u"popup-gone", u"333"}));
    EXPECT_EQ(host.runs,
              (std::vector<RecordingRunner::Run>{
                  {kCmdPopupOpen, u"|222"}, {kCmdPopupClose, u"|222"}, {kCmdPopupClose, u"|222"}}));
    for (Account* account : {&first, &second}) {
        account->setActive(false, false);
        account->clearLastCorrespondent();
    }
}

}  // namespace
}  // namespace zavrik
