#include "app/DesktopNotifications.h"

#include "accounts/Account.h"
#include "accounts/AccountList.h"

namespace zavrik {

bool RunPopupCommand(const CommandRunner& run, uint16_t command,
                     const platform::PopupSubject& subject) {
    AccountList& accounts = GetAccountList();
    if (Account* account = subject.contact.empty() ? nullptr : accounts.Get(subject.profile)) {
        // The commands ask the composite, which answers with the first account that has a
        // last correspondent: only this one keeps one.
        for (Account* other : accounts.Accounts()) {
            other->clearLastCorrespondent();
        }
        account->SetLastCorrespondent(subject.contact);
    }
    return run && run(command);
}

std::unique_ptr<platform::DbusNotifications> MakeDesktopNotifications(CommandRunner run) {
    auto notifications = std::make_unique<platform::DbusNotifications>();
    notifications->SetActionHandler(
        [run = std::move(run)](uint16_t command, const platform::PopupSubject& subject) {
            RunPopupCommand(run, command, subject);
        });
    return notifications;
}

}  // namespace zavrik
