/*
 * Answers the main window's commands: one call tells whether an item is enabled and checked and,
 * when the item is marked for execution, carries it out. UpdateMainWindowCommandOn gathers what
 * the handlers need in a Scope and offers it to them in turn until one returns true, meaning that
 * the command is its own, even if it is disabled. Most handlers go through Scope::Set, whose
 * result guards the action. Forms and the tray icon are reached through hooks, which have to be
 * registered before their commands can have that effect.
 */
#include "ui/MainCommands.h"

#include <array>
#include <memory>
#include <utility>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "history/HistoryStore.h"
#include "history/Notifier.h"
#include "icq/IcqAccount.h"
#include "ui/ChatWindow.h"
#include "ui/ContactInfoForm.h"
#include "ui/MainWindow.h"

namespace zavrik::ui {

namespace {

// Action codes of Account::contactAction.
constexpr int kActionRequestAuthorization = 0;
constexpr int kActionGrantAuthorization = 1;
constexpr int kActionDelete = 4;

constexpr uint16_t kStringAuthorizationRequest = 26;  // "Запрос авторизации"
constexpr uint16_t kStringAuthorizationGranted = 27;  // "Авторизация подтверждена"
constexpr uint16_t kStringLightOff = 88;              // "Погасить"
constexpr uint16_t kStringMinimize = 89;              // "Свернуть"
constexpr uint16_t kStringWrite = 32784;              // "Написать"
constexpr uint16_t kStringAddProfile = 63220;         // "Добавить профиль"

// The status-text form is for the statuses that carry an away message.
constexpr int32_t kStatusTextLimit = 6;

// One opener for each form and one tray switch. They start empty, and the handlers test them
// before calling.
struct Hooks {
    std::array<MainFormOpener, static_cast<size_t>(MainForm::kCount)> openers;
    TrayIconSwitch tray;
};

Hooks& GetHooks() {
    // Created on first use, so a registration made during static initialisation already finds it.
    static Hooks hooks;
    return hooks;
}

const MainFormOpener& OpenerOf(MainForm kind) {
    return GetHooks().openers[static_cast<size_t>(kind)];
}

// Everything one update looks at, gathered once.
struct Scope {
    // The references make a Scope valid for a single update only. The contact is held by a counted
    // reference, so it outlives its removal from the store while a handler is still running.
    MainWindow& window;
    CommandItem& item;
    AccountList& accounts;
    Account& all;
    ContactStore& store;
    Settings& settings;
    Ref<Contact> contact;  // the current chat contact, none when it left the store

    Account* ContactAccount() const { return contact ? contact->GetAccount() : nullptr; }
    // A true result means that neither the contact nor its account is null; callers rely on this
    // when they use ContactAccount without another check.
    bool ContactOnline() const {
        Account* account = ContactAccount();
        return account != nullptr && account->isOnline();
    }
    // Sets the states; true when the item is to be carried out.
    bool Set(bool enabled, bool checked = false) const {
        item.SetEnabled(enabled);
        item.SetChecked(checked);
        item.SetChanged(true);
        // A disabled item is not carried out even when execution is asked for. Handlers that pass
        // "contact is not null" as enabled may therefore use the contact inside their if.
        return enabled && item.IsExecute();
    }
};

void ShowChat(MainWindow& window) {
    window.SetCurrentView(std::make_unique<ChatWindow>(&window), true);
}

// The contact's messages count as read: no unread count, no blinking, and the views hear
// of it.
void MarkRead(Contact& contact) {
    contact.SetUnread(0);
    GetNotifier().SetBlink(0);
    // HistoryPanel, for one, rebuilds its pages on this event when the contact is the one it
    // shows.
    ContactEvents().Post(kContactChanged, Ref<Contact>(&contact));
}

bool PopupCommand(const Scope& s) {
    // This is the contact who wrote last, not the current chat contact held in the scope.
    const Ref<Contact> contact = s.all.lastCorrespondent();
    if (!s.Set(contact != nullptr)) {
        return true;
    }
    // Either answer uses up the correspondent, so both popup commands are disabled until there is
    // a new one. The local reference keeps the contact for the steps below.
    s.all.clearLastCorrespondent();
    if (s.item.GetId() == kCmdPopupOpen) {
        // The current contact must be set before the chat command is posted, because that command
        // opens the chat of whichever contact the store holds as current.
        s.store.SetCurrent(contact);
        s.window.PostCommand(kCmdOpenChat, false);
        if (platform::Window* window = s.window.GetWindow()) {
            window->Raise();
        }
    } else {
        MarkRead(*contact);
    }
    return true;
}

bool ContactCommand(const Scope& s) {
    Contact* contact = s.contact.get();
    switch (s.item.GetId()) {
        case kCmdContactInfo:
            if (s.Set(contact != nullptr)) {
                s.window.SetCurrentView(std::make_unique<ContactInfoForm>(&s.window, s.contact),
                                        true);
            }
            return true;
        case kCmdDeleteHistory: {
            HistoryStore* history = contact ? FindHistory(*contact) : nullptr;
            // A contact without a history, or with an empty one, leaves the item disabled.
            if (s.Set(history != nullptr && history->Count() > 0)) {
                DeleteHistory(*contact);
                GetNotifier().SetBlink(0);
            }
            return true;
        }
        case kCmdDeleteContact:
            if (s.Set(contact != nullptr)) {
                // Offline the server copy stays; the local one goes either way.
                if (s.ContactOnline()) {
                    // The request needs the identifier and the account, so it goes out before the
                    // contact is removed from the store.
                    s.ContactAccount()->contactAction(kActionDelete, contact->Identifier(), {});
                }
                s.store.Remove(s.contact);
            }
            return true;
        case kCmdGrantAuthorization:
        case kCmdRequestAuthorization:
            if (s.Set(contact != nullptr && s.ContactOnline())) {
                const bool grant = s.item.GetId() == kCmdGrantAuthorization;
                // Both commands share this call: granting sends action 1 with the confirmation
                // text, requesting sends action 0 with the request text.
                s.ContactAccount()->contactAction(
                    grant ? kActionGrantAuthorization : kActionRequestAuthorization,
                    contact->Identifier(),
                    GetString(grant ? kStringAuthorizationGranted : kStringAuthorizationRequest));
                GetNotifier().RaiseEvent(kEventMessageSending);
            }
            return true;
        case kCmdChatCloseList:
            if (s.Set(contact != nullptr && contact->HasFlag(kContactChatOpen))) {
                // With the flag cleared, the next update shows this item disabled until the chat
                // is open again.
                contact->ClearFlags(kContactChatOpen);
                MarkRead(*contact);
            }
            return true;
        case kCmdContactOnlineSound:
            // The check mark reports the state before the toggle; the new state appears with the
            // next update.
            if (s.Set(contact != nullptr, contact != nullptr && contact->NotifyOnline())) {
                contact->SetNotifyOnline(!contact->NotifyOnline());
                ContactStore::RefreshDisplayName(*contact);
                s.store.SetDirty();
            }
            return true;
        case kCmdContactUnicode: {
            const bool allUnicode = s.settings.IsOn(Setting::unicode);
            // The switch for one contact works only while the general setting is off and the
            // contact is not marked as UTF-8 capable. With the general setting on it appears
            // checked but disabled, whatever the contact's own value is.
            const bool enabled =
                contact != nullptr && !allUnicode && !contact->HasFlag(kContactUtf8Capable);
            const bool checked = allUnicode || (contact != nullptr && contact->Unicode() != 0);
            if (s.Set(enabled, checked)) {
                // Any value other than 0 counts as on and goes to 0; 0 goes to 1.
                contact->SetUnicode(contact->Unicode() != 0 ? 0 : 1);
                ContactStore::RefreshDisplayName(*contact);
                s.store.SetDirty();
            }
            return true;
        }
        case kCmdLoadHistory:
            // In any other loading state the item is disabled, so a history that is not waiting to
            // be loaded is not requested from here.
            if (s.Set(contact != nullptr && contact->HistoryState() == kHistoryNotLoaded)) {
                RequestLoad(*contact);
            }
            return true;
        case kCmdOpenChat:
            if (s.Set(contact != nullptr)) {
                ShowChat(s.window);
            }
            return true;
        default:
            // False passes the command on to the next handler in the chain.
            return false;
    }
}

bool RosterCommand(const Scope& s) {
    const uint16_t id = s.item.GetId();
    if (id != kCmdRosterRefresh && id != kCmdRosterFullRefresh) {
        return false;
    }
    if (!s.Set(s.all.isOnline())) {
        return true;
    }
    if (id == kCmdRosterFullRefresh) {
        // Only the engines that take part in this request: an offline one would otherwise
        // prune its list at its next login.
        for (Account* account : s.accounts.Accounts()) {
            // Accounts of another kind give null here and are passed over.
            auto* icq = dynamic_cast<IcqAccount*>(account);
            if (icq != nullptr && icq->isActive() && icq->isOnline()) {
                icq->SetFullRefresh(true);
            }
        }
    }
    // The request comes after the loop, so the engines already have their full-refresh mark when
    // it reaches them.
    s.all.requestRoster();
    return true;
}

int32_t ColumnsOf(uint16_t id) {
    switch (id) {
        case kCmdOneColumn:
            return 1;
        case kCmdTwoColumns:
            return 2;
        case kCmdThreeColumns:
            return 3;
        case kCmdFourColumns:
            return 4;
        default:
            // 0 means that the command is not about columns, and WindowCommand goes on to its
            // other tests.
            return 0;
    }
}

bool FormCommand(const Scope& s) {
    // A placeholder that has no opener. Each case that reaches the lookup below replaces it, and
    // the others return first.
    MainForm kind = MainForm::kCount;
    bool enabled = true;
    bool checked = false;
    switch (s.item.GetId()) {
        case kCmdProxyForm:
            kind = MainForm::kProxy;
            break;
        case kCmdStatusText:
            kind = MainForm::kStatusText;
            // A status of 5 still allows the form, a status of 6 does not.
            enabled = s.settings.Get(Setting::status) < kStatusTextLimit;
            break;
        case kCmdXStatusText:
            kind = MainForm::kXStatusText;
            enabled = s.all.getXStatus() != 0;
            break;
        case kCmdAntispam:
            kind = MainForm::kAntispam;
            // The command works differently in the two directions: switching off happens at once,
            // switching on opens the form. The setting itself is not touched here when the form is
            // opened.
            checked = s.settings.IsOn(Setting::antispam);
            if (checked) {
                // Switching off needs no form.
                if (s.Set(true, true)) {
                    s.settings.Set(Setting::antispam, 0);
                    s.settings.SetDirty();
                }
                return true;
            }
            break;
        default:
            return false;
    }
    const MainFormOpener& opener = OpenerOf(kind);
    // With no opener registered the item is disabled, so an empty function is not called.
    if (s.Set(enabled && opener != nullptr, checked)) {
        // A copy: the opener may replace the registration while it runs.
        MainFormOpener open = opener;
        open(s.window);
    }
    return true;
}

// The items the settings table toggles, with what the main window adds to the toggle.
bool SettingToggle(const Scope& s) {
    const uint16_t id = s.item.GetId();
    switch (id) {
        case kCmdSmiles:
        case kCmdMenusimple:
        case kCmdMenuex:
        case kCmdEconomy:
        case kCmdTypenotify:
        case kCmdShowx:
        case kCmdShowtray:
            break;
        default:
            return false;
    }
    // Economy leaves out typing notifications and x-statuses, so their switches rest.
    const bool resting =
        (id == kCmdTypenotify || id == kCmdShowx) && s.settings.IsOn(Setting::economy);
    if (resting) {
        // A second item that does not ask for execution reads the check mark without toggling. The
        // real item then shows the stored choice as disabled, and that choice is still there once
        // economy is switched off.
        CommandItem query(id, false);
        s.settings.ToggleByCommand(query);
        s.Set(false, query.IsChecked());
        return true;
    }
    const bool redraw = s.settings.ToggleByCommand(s.item);
    s.item.SetChanged(true);
    // A mere query ends here; everything below reacts to a toggle that has just been made and sees
    // the new values.
    if (!s.item.IsExecute()) {
        return true;
    }
    // The smiles command posts a repaint even if the settings table does not ask for one.
    if (redraw || id == kCmdSmiles) {
        UiEvents().Post(kUiRepaint);
    }
    switch (id) {
        case kCmdMenusimple:
        case kCmdMenuex:
            s.window.ReapplyMenuBar();
            break;
        case kCmdEconomy:
        case kCmdTypenotify:
        case kCmdShowx:
            s.all.settingsChanged();
            break;
        case kCmdShowtray:
            // The hook is empty until SetTrayIconSwitch is called. It receives the value after the
            // toggle.
            if (const TrayIconSwitch& tray = GetHooks().tray) {
                tray(s.settings.IsOn(Setting::showtray));
            }
            break;
        default:
            break;
    }
    return true;
}

bool WindowCommand(const Scope& s) {
    const uint16_t id = s.item.GetId();
    if (const int32_t columns = ColumnsOf(id); columns != 0) {
        // The check mark sits on the command whose number of columns equals the setting, so the
        // four commands behave like a group of radio buttons.
        if (s.Set(true, s.settings.Get(Setting::columns) == columns)) {
            s.settings.Set(Setting::columns, columns);
            s.settings.SetDirty();
            s.window.Invalidate();
        }
        return true;
    }
    if (id >= kCmdProxyTypeFirst && id <= kCmdProxyTypeLast) {
        // The commands of this range follow the proxy types in order: the first one stands for
        // type 0, the one two places further on for type 2.
        const int32_t type = id - kCmdProxyTypeFirst;
        if (s.Set(true, s.settings.GetProxyType() == type)) {
            s.settings.SetProxyType(type);
            s.settings.SetDirty();
        }
        return true;
    }
    switch (id) {
        case kCmdFullScreen: {
            const bool on = s.settings.IsOn(Setting::fullscreen);
            if (s.Set(true, on)) {
                // The variable holds the state before the command, so both the setting and the
                // window get its opposite.
                s.settings.Set(Setting::fullscreen, on ? 0 : 1);
                s.settings.SetDirty();
                s.window.ApplyFullScreen(!on, false);
            }
            return true;
        }
        case kCmdMinimizeWindow:
        case kCmdSystemMinimize:
            if (s.Set(true)) {
                if (platform::Window* window = s.window.GetWindow()) {
                    window->Minimize();
                }
            }
            return true;
        case kCmdOnlyOnline:
        case kCmdAllGroups:
            // The contact list model keeps the filter; its handler is the one place for it.
            return HandleContactListCommand(s.item);
        default:
            return false;
    }
}

// The choices of "Добавить профиль" (ICQ, then the service presets) as a popup over the
// soft-key bar; the chosen one is posted, so that its form replaces the main screen once
// this command has returned.
void OfferNewProfile(MainWindow& window) {
    platform::Window* native = window.GetWindow();
    if (native == nullptr) {
        return;
    }
    platform::Menu menu;
    platform::MenuItem icq;
    icq.id = kCmdNewIcqProfile;
    icq.text = GetString(kCmdNewIcqProfile);
    menu.items.push_back(std::move(icq));
    // The window goes over the menu before it is shown, so that its items are in their final state
    // when the user sees them.
    window.UpdatePopupMenu(menu);
    const platform::Rect client = window.GetClientRect();
    // The menu is placed at the middle of the lower edge: a client area from 0 to 240 with its
    // bottom at 320 gives the point (120, 320). A result of 0 means that nothing was chosen.
    const uint16_t chosen =
        native->TrackPopupMenu(menu, {client.left + client.Width() / 2, client.bottom});
    if (chosen != 0) {
        window.PostCommand(chosen, false);
    }
}

bool RightSoftKey(const Scope& s) {
    // The tests are in order of priority: light off wins over minimize, and both win over adding a
    // profile and writing. Every branch sets its own label, since the previous update may have
    // left another one.
    if (s.settings.IsOn(Setting::lightOff)) {
        s.item.SetTextFromResource(kStringLightOff);
        if (s.Set(true)) {
            // Only asked; what the answer could change is left to the system.
            GetNotifier().DisplayOff();
        }
    } else if (s.settings.IsOn(Setting::minimize)) {
        s.item.SetTextFromResource(kStringMinimize);
        if (s.Set(true)) {
            s.window.PostCommand(kCmdMinimizeWindow, false);
        }
    } else if (s.contact == nullptr && Profiles::All(s.settings).empty()) {
        // A home without profiles has no one to write to: the key offers the first step.
        s.item.SetTextFromResource(kStringAddProfile);
        if (s.Set(true)) {
            OfferNewProfile(s.window);
        }
    } else {
        // Back to the resource's label after one of the settings above was switched off.
        s.item.SetTextFromResource(kStringWrite);
        // With profiles but no current contact the key keeps its label and is disabled.
        if (s.Set(s.contact != nullptr)) {
            ShowChat(s.window);
        }
    }
    return true;
}

}  // namespace

void SetMainFormOpener(MainForm kind, MainFormOpener opener) {
    // kCount and anything above it would index past the end of the array, so such a registration
    // is ignored. An empty opener for a valid form disables its command again.
    if (kind < MainForm::kCount) {
        GetHooks().openers[static_cast<size_t>(kind)] = std::move(opener);
    }
}

void SetTrayIconSwitch(TrayIconSwitch onChange) {
    GetHooks().tray = std::move(onChange);
}

bool UpdateMainWindowCommandOn(MainWindow& window, CommandItem& item, AccountList& accounts) {
    ContactStore& store = GetContactStore();
    Ref<Contact> contact = store.Current();
    // The store may still name a contact that has been removed; the handlers then see none and
    // disable the items that need one.
    if (contact && contact->IsRemoved()) {
        contact = nullptr;
    }
    Account& all = accounts.GetOrCreate(u"");
    const Scope scope{window, item, accounts, all, store, GetSettings(), std::move(contact)};
    const uint16_t id = item.GetId();
    // The popup commands and the soft key have handlers of their own and skip the chain below.
    if (id == kCmdPopupOpen || id == kCmdPopupClose) {
        return PopupCommand(scope);
    }
    if (id == kCmdRightSoftKey) {
        return RightSoftKey(scope);
    }
    // The chain stops at the first handler that knows the command. False from all of them tells
    // the caller that the item has not been handled here.
    return ContactCommand(scope) || RosterCommand(scope) || FormCommand(scope) ||
           SettingToggle(scope) || WindowCommand(scope);
}

bool UpdateMainWindowCommand(MainWindow& window, CommandItem& item) {
    return UpdateMainWindowCommandOn(window, item, GetAccountList());
}

}  // namespace zavrik::ui
