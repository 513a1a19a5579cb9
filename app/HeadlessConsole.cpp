#include "app/HeadlessConsole.h"

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/Contact.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "app/ConsoleText.h"
#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Format.h"
#include "history/MessagePipeline.h"
#include "history/MessageRecord.h"

namespace zavrik {
namespace {

// The composite that acts for every profile.
Account& AllProfiles() {
    return GetAccountList().GetOrCreate(WString());
}

}  // namespace

const HeadlessConsole::CommandEntry HeadlessConsole::kCommands[] = {
    {"connect", &HeadlessConsole::Connect},   {"disconnect", &HeadlessConsole::Disconnect},
    {"status", &HeadlessConsole::Status},     {"xstatus", &HeadlessConsole::XStatus},
    {"send", &HeadlessConsole::Send},         {"action", &HeadlessConsole::Action},
    {"contacts", &HeadlessConsole::Contacts}, {"command", &HeadlessConsole::Command},
    {"quit", &HeadlessConsole::QuitCommand},
};

void HeadlessConsole::Execute(std::string_view line) {
    if (line.empty()) {
        return;
    }
    const auto fields = SplitConsoleFields(line, 1);
    const std::string_view name = fields[0];
    const std::string_view args = fields.size() > 1 ? fields[1] : std::string_view();
    for (const CommandEntry& entry : kCommands) {
        if (entry.name == name) {
            (this->*entry.handler)(args);
            return;
        }
    }
    EmitError("unknown command: " + EscapeConsoleText(name));
}

void HeadlessConsole::ShowNote(const WString& text) {
    {
        std::lock_guard lock(noteMutex_);
        if (text == shownNote_) {
            return;
        }
        shownNote_ = text;
    }
    output_.Emit("note " + EscapeConsoleText(WideToUtf8(text)));
}

void HeadlessConsole::EmitError(std::string_view text) {
    output_.Emit("error " + AString(text));
}

void HeadlessConsole::NotYet(std::string_view name) {
    EmitError(AString(name) + ": not available yet");
}

void HeadlessConsole::EmitState(const WString& profile, int32_t state) {
    output_.Emit(Format("state %s %d", EscapeConsoleText(WideToUtf8(profile)), state));
}

void HeadlessConsole::EmitContact(const Contact& contact) {
    output_.Emit(
        Format("contact %s %s %d %u %s", EscapeConsoleText(WideToUtf8(contact.ProfileName())),
               EscapeConsoleText(WideToUtf8(contact.Identifier())), contact.Status(),
               unsigned(contact.XStatus()), EscapeConsoleText(WideToUtf8(contact.DisplayName()))));
}

namespace {
AString Field(const WString& text) {
    return EscapeConsoleText(WideToUtf8(text));
}
}  // namespace

void HeadlessConsole::EmitMessage(const Contact& contact, const MessageRecord& record) {
    const char letter[] = {TypeLetter(record.Type()), 0};
    output_.Emit(Format("message %s %s %s %s", Field(contact.ProfileName()),
                        Field(contact.Identifier()), letter, EscapeConsoleText(record.Text())));
}

void HeadlessConsole::EmitDelivered(const Contact& contact) {
    output_.Emit(
        Format("delivered %s %s", Field(contact.ProfileName()), Field(contact.Identifier())));
}

void HeadlessConsole::EmitDeviceLine(std::string_view event, std::string_view text) {
    output_.Emit(AString(event) + " " + EscapeConsoleText(text));
}

Account* HeadlessConsole::ProfileAccount(std::string_view profile) {
    const WString name = Utf8ToWide(profile);
    if (name.empty()) {
        EmitError("a profile is needed");
        return nullptr;
    }
    if (Account* account = GetAccountList().Get(name)) {
        return account;
    }
    // A profile of settings.txt whose Account has not been made yet gets one now.
    for (const WString& known : Profiles::All()) {
        if (known == name) {
            return &GetAccountList().GetOrCreate(name);
        }
    }
    EmitError("no such profile: " + EscapeConsoleText(profile));
    return nullptr;
}

int HeadlessConsole::NumberArgument(std::string_view command, std::string_view text, int low,
                                    int high) {
    const bool digits =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    const uint32_t value = ParseDecimal(text);
    if (!digits || value < uint32_t(low) || value > uint32_t(high)) {
        EmitError(Format("%s needs a number from %d to %d: %s", command, low, high,
                         EscapeConsoleText(text)));
        return -1;
    }
    return int(value);
}

void HeadlessConsole::Connect(std::string_view args) {
    if (args.empty()) {
        CommandItem item(kCmdConnect, true);
        AllProfiles().onCommand(item);
        return;
    }
    if (Account* account = ProfileAccount(args)) {
        account->setActive(true, true);
    }
}

void HeadlessConsole::Disconnect(std::string_view args) {
    if (args.empty()) {
        AllProfiles().disconnect(true);
    } else if (Account* account = ProfileAccount(args)) {
        account->disconnect(true);
    }
}

void HeadlessConsole::Status(std::string_view args) {
    const int status = NumberArgument("status", args, 0, 12);
    if (status >= 0) {
        AllProfiles().setStatus(status);
    }
}

void HeadlessConsole::XStatus(std::string_view args) {
    const int index = NumberArgument("xstatus", args, 0, 32);
    if (index >= 0) {
        AllProfiles().setXStatus(index);
    }
}

void HeadlessConsole::Send(std::string_view args) {
    const auto f = SplitConsoleFields(args, 2);
    if (f.size() < 3 || f[1].empty()) {
        EmitError("send needs PROFILE CONTACT TEXT");
        return;
    }
    if (Account* account = ProfileAccount(f[0])) {
        if (!SendToContact(*account, Utf8ToWide(f[1]), Utf8ToWide(UnescapeConsoleText(f[2])))) {
            EmitError("send: nothing was stored (empty text?)");
        }
    }
}

void HeadlessConsole::Action(std::string_view args) {
    const auto f = SplitConsoleFields(args, 3);
    if (f.size() < 3) {
        EmitError("action needs PROFILE CONTACT CODE [TEXT]");
        return;
    }
    const int code = NumberArgument("action", f[2], 0, 0xFFFF);
    if (code < 0) {
        return;
    }
    if (Account* account = ProfileAccount(f[0])) {
        const AString text = f.size() > 3 ? UnescapeConsoleText(f[3]) : AString();
        account->contactAction(code, Utf8ToWide(f[1]), Utf8ToWide(text));
    }
}

void HeadlessConsole::Contacts(std::string_view) {
    for (Contact* contact : GetContactStore().Contacts()) {
        EmitContact(*contact);
    }
}

void HeadlessConsole::Command(std::string_view args) {
    const uint32_t id = ParseDecimal(args);
    if (args.empty() || id == 0 || id > 0xFFFF ||
        args.find_first_not_of("0123456789") != std::string_view::npos) {
        EmitError("command needs a numeric id: " + EscapeConsoleText(args));
        return;
    }
    if (!host_.RunCommand(static_cast<uint16_t>(id))) {
        EmitError("unknown command id: " + AString(args));
    }
}

void HeadlessConsole::QuitCommand(std::string_view) {
    host_.Quit();
}

}  // namespace zavrik
