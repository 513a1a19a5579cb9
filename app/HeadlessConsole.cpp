/*
 * Runs the program from lines of text and reports back in lines of text. Execute repairs a line,
 * takes its first word as the command and gives the rest to a handler from the built-in table or
 * from the added commands. Handlers check their arguments, call the actions or the host, and print
 * results or an `error` line through the shared output. Some answers arrive later: details and
 * search results through request objects the console owns, x-status texts through
 * OnContactChanged. Since those requests may be answered on another thread, they must be withdrawn
 * from the pending requests before they are destroyed.
 */
#include "app/HeadlessConsole.h"

#include <algorithm>
#include <atomic>

#include "accounts/Account.h"
#include "accounts/Contact.h"
#include "app/Actions.h"
#include "app/ConsoleText.h"
#include "core/DateFormat.h"
#include "core/Format.h"
#include "history/MessageRecord.h"
#include "icq/PendingRequests.h"

namespace zavrik {
namespace {

// A field that is not the last of its line (blanks escaped).
AString Field(const WString& text) {
    // Escaping works on UTF-8 bytes, so the conversion from wide text has to come first.
    return EscapeConsoleField(WideToUtf8(text));
}

// The last field of a line, TEXT: blanks stay.
AString LastField(const WString& text) {
    return EscapeConsoleText(WideToUtf8(text));
}

// What `help` prints, one `help` line each.
constexpr std::string_view kHelpLines[] = {
    "connect [PROFILE]: connect every active profile, or activate and connect PROFILE",
    "disconnect [PROFILE]: disconnect every profile, or PROFILE",
    "status N: the own status (0 to 12)",
    "xstatus N: the own extended status (0 to 32)",
    "send PROFILE CONTACT TEXT: send a chat message",
    "action PROFILE CONTACT CODE [TEXT]: a contact action",
    "contacts: one contact line per contact",
    "rows: one row line per listed contact, in the list's order, then rows end",
    "select PROFILE CONTACT: make a listed contact the list's selection and current chat",
    "open PROFILE CONTACT: make a known contact the current chat contact and, in the window, "
    "show its chat (without a window only the current chat contact changes)",
    "history PROFILE CONTACT: one record line per message of the contact in memory, oldest "
    "first (record LETTER TIME DELIVERED TEXT), then history end",
    "details PROFILE CONTACT: ask an ICQ contact's details (property lines)",
    "search PROFILE KEY=VALUE ...: search the ICQ directory (uin, name, firstName, lastName, "
    "mail)",
    "xtraz PROFILE CONTACT: ask a contact for its x-status title and description",
    "command ID: carry out a menu command by its id",
    "help: this list",
    "quit: shut down and exit",
};

}  // namespace

// Execute looks here before it looks at the added commands, and AddCommand refuses a name found
// here, so a built-in command cannot be replaced. Each handler receives the rest of the line still
// escaped.
const HeadlessConsole::CommandEntry HeadlessConsole::kCommands[] = {
    {"connect", &HeadlessConsole::Connect},   {"disconnect", &HeadlessConsole::Disconnect},
    {"status", &HeadlessConsole::Status},     {"xstatus", &HeadlessConsole::XStatus},
    {"send", &HeadlessConsole::Send},         {"action", &HeadlessConsole::Action},
    {"contacts", &HeadlessConsole::Contacts}, {"command", &HeadlessConsole::Command},
    {"details", &HeadlessConsole::Details},   {"search", &HeadlessConsole::Search},
    {"xtraz", &HeadlessConsole::Xtraz},       {"quit", &HeadlessConsole::QuitCommand},
    {"help", &HeadlessConsole::Help},         {"rows", &HeadlessConsole::Rows},
    {"select", &HeadlessConsole::Select},     {"open", &HeadlessConsole::Open},
    {"history", &HeadlessConsole::History},
};

// The answers to one details or search request, printed as they arrive (on the
// connection thread that delivers them; the output keeps lines whole).
class ConsoleRequest final : public DetailsReceiver {
public:
    // A search passes an empty `contact`, as its answers belong to no single contact.
    ConsoleRequest(HeadlessConsole& console, bool search, WString profile, WString contact)
        : console_(console),
          search_(search),
          profile_(std::move(profile)),
          contact_(std::move(contact)) {}

    void OnDetails(uint32_t, const DetailsPairs& pairs, bool last) override {
        const AString profile = Field(profile_);
        if (search_) {
            if (!pairs.empty()) {
                // An answer without a uin still prints a field in that place, so the key and value
                // pairs after it do not shift.
                AString uin = "?";
                AString rest;
                for (const auto& [key, value] : pairs) {
                    if (key == u"uin") {
                        uin = Field(value);
                    } else {
                        rest += ' ';
                        rest += Field(key);
                        rest += '=';
                        rest += Field(value);
                    }
                }
                // With uin 123 and name Ann Lee this prints "found PROFILE 123 name=Ann\x20Lee";
                // the escaped blank keeps each pair one field.
                console_.EmitLine("found " + profile + " " + uin + rest);
            }
            if (last) {
                // The "-" in place of a uin closes the search. It is printed even when nothing was
                // found, and after the result line when the last answer also carries one.
                console_.EmitLine("found " + profile + " -");
            }
        } else {
            for (const auto& [key, value] : pairs) {
                console_.EmitProperty(profile_, contact_, key, value);
            }
            // The client program is not one of the service's details but belongs with them.
            if (last) {
                const WString client = Actions::ClientText(profile_, contact_);
                if (!client.empty()) {
                    console_.EmitProperty(profile_, contact_, u"client", client);
                }
            }
        }
        if (last) {
            // This comes after every other use of the object's members, because NewRequest may
            // destroy the request as soon as it reads true.
            done_.store(true);
        }
    }

    bool Done() const { return done_.load(); }

private:
    HeadlessConsole& console_;
    const bool search_;
    const WString profile_;
    const WString contact_;
    // Set by the thread that delivers the answer and read by the console when it clears finished
    // requests, hence atomic.
    std::atomic<bool> done_{false};
};

HeadlessConsole::HeadlessConsole(ConsoleOutput& output, Host& host, Actions& actions)
    : output_(output), host_(host), actions_(actions) {}

HeadlessConsole::~HeadlessConsole() {
    // Requests that still wait for an answer are withdrawn here, before the vector frees them;
    // otherwise a late answer could reach a destroyed object.
    for (const auto& request : requests_) {
        GetPendingRequests().Forget(request.get());
    }
}

// Finished requests are cleared only here, so the last ones stay in memory until the next details
// or search command. The returned reference stays good when the vector grows, because the vector
// holds pointers and the objects do not move.
ConsoleRequest& HeadlessConsole::NewRequest(bool search, const WString& profile,
                                            const WString& contact) {
    std::erase_if(requests_, [](const std::unique_ptr<ConsoleRequest>& request) {
        if (!request->Done()) {
            return false;
        }
        // Withdrawn before erase_if frees it, in the same order as in the destructor and
        // DropRequest.
        GetPendingRequests().Forget(request.get());
        return true;
    });
    requests_.push_back(std::make_unique<ConsoleRequest>(*this, search, profile, contact));
    return *requests_.back();
}

// For a request that could not be sent. The caller's reference is dead after this call.
void HeadlessConsole::DropRequest(ConsoleRequest& request) {
    GetPendingRequests().Forget(&request);
    std::erase_if(requests_, [&](const std::unique_ptr<ConsoleRequest>& entry) {
        return entry.get() == &request;
    });
}

// Reads exactly two fields for the commands that take nothing more. On false the error line has
// already been printed, so callers just return; the two output strings may have been filled by
// then and must not be used.
bool HeadlessConsole::ProfileAndContact(std::string_view command, std::string_view args,
                                        WString& profile, WString& contact) {
    const auto f = SplitConsoleFields(args, 1);
    // Splitting off one field leaves everything else in the second piece, so a blank there means a
    // third word or a trailing blank, and both are refused. A blank that belongs to the identifier
    // must be written as "\x20".
    if (f.size() < 2 || f[1].empty() || f[1].find(' ') != std::string_view::npos) {
        EmitError(AString(command) + " needs PROFILE CONTACT");
        return false;
    }
    profile = ConsoleInputText(f[0]);
    contact = ConsoleInputText(f[1]);
    return CheckProfile(f[0]);
}

void HeadlessConsole::Details(std::string_view args) {
    WString profile;
    WString contact;
    if (!ProfileAndContact("details", args, profile, contact)) {
        return;
    }
    // The request must exist before the call, since it is the receiver that the answers are
    // delivered to.
    ConsoleRequest& request = NewRequest(false, profile, contact);
    if (actions_.RequestDetails(profile, contact, request) != ActionResult::Done) {
        DropRequest(request);
        EmitError("details: the profile is not online or cannot ask for details");
    }
}

void HeadlessConsole::Search(std::string_view args) {
    // The first piece is the profile and the second holds all the pairs, which the loop below cuts
    // one by one.
    auto f = SplitConsoleFields(args, 1);
    if (f.size() < 2 || f[1].empty()) {
        EmitError("search needs PROFILE KEY=VALUE ...");
        return;
    }
    SearchFields fields;
    std::string_view rest = f[1];
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::string_view pair = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        // Extra blanks between pairs give empty pieces, which are passed over.
        if (pair.empty()) {
            continue;
        }
        // The first "=" divides the pair, so "name=a=b" has the value "a=b". "name=" is accepted
        // with an empty value, while "=x" has no key and is refused.
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            EmitError("search needs KEY=VALUE pairs: " + EscapeConsoleText(pair));
            return;
        }
        fields.Set(ConsoleInputText(pair.substr(0, equals)),
                   ConsoleInputText(pair.substr(equals + 1)));
    }
    // The profile is checked after the pairs and before the request is made, so neither kind of
    // error leaves a request behind.
    if (!CheckProfile(f[0])) {
        return;
    }
    const WString profile = ConsoleInputText(f[0]);
    ConsoleRequest& request = NewRequest(true, profile, WString());
    // A request that is already done has printed its closing `found` line, so no error follows it.
    // It stays in the list until the next NewRequest clears it.
    if (actions_.Search(profile, fields, request) != ActionResult::Done && !request.Done()) {
        DropRequest(request);
        EmitError("search: the profile is not online or cannot search");
    }
}

void HeadlessConsole::Xtraz(std::string_view args) {
    WString profile;
    WString identifier;
    if (!ProfileAndContact("xtraz", args, profile, identifier)) {
        return;
    }
    // Only Done goes on to the waiting list below; each other result prints its error and leaves,
    // so nothing waits for an answer that was never asked for.
    switch (actions_.RequestXStatusTexts(profile, identifier)) {
        case ActionResult::Done:
            break;
        case ActionResult::NoSuchContact:
            EmitError("xtraz: no such contact: " + Field(identifier));
            return;
        case ActionResult::NoXStatus:
            EmitError("xtraz: the contact has no x-status");
            return;
        default:
            EmitError("xtraz: the profile is not online");
            return;
    }
    // The answer comes through the bridge on this thread, so it cannot overtake this entry.
    std::lock_guard lock(xtrazMutex_);
    const WaitingXtraz entry{profile, identifier};
    // Asking again while the first answer is outstanding adds no second entry, so one `property`
    // line answers both.
    if (std::find(waitingXtraz_.begin(), waitingXtraz_.end(), entry) == waitingXtraz_.end()) {
        waitingXtraz_.push_back(entry);
    }
}

// Prints a `contact` line for each call, then checks whether the change also brings the x-status
// text that Xtraz is waiting for.
void HeadlessConsole::OnContactChanged(const ContactKey& contact, const ContactSnapshot& snapshot) {
    EmitContact(contact, snapshot);
    // The answer has come once the engine cleared the mark and stored a text for the
    // contact's x-status.
    if (snapshot.xStatus == 0 || (snapshot.flags & kContactStatusTextsRequested) != 0 ||
        snapshot.xStatusText.empty()) {
        return;
    }
    {
        std::lock_guard lock(xtrazMutex_);
        const auto found = std::find(waitingXtraz_.begin(), waitingXtraz_.end(),
                                     WaitingXtraz{contact.profile, contact.identifier});
        // A contact nobody asked about with `xtraz` gets its `contact` line and no `property`
        // line.
        if (found == waitingXtraz_.end()) {
            return;
        }
        // Removing the entry makes the text print once for each wait; later changes of the same
        // contact find nothing here. The lock is let go before the line is printed.
        waitingXtraz_.erase(found);
    }
    EmitProperty(contact.profile, contact.identifier, u"xstatus", snapshot.xStatusText);
}

void HeadlessConsole::EmitProperty(const WString& profile, const WString& contact,
                                   const WString& key, const WString& value) {
    // Only the value is last on the line, so only it may keep its blanks; the key is escaped as a
    // field.
    output_.Emit("property " + Field(profile) + " " + Field(contact) + " " + Field(key) + " " +
                 LastField(value));
}

// Carries out one input line. Handlers get views into the repaired copy, which lives only until
// this call returns, so a handler that needs the text for longer must copy it.
void HeadlessConsole::Execute(std::string_view raw) {
    // Besides skipping blank input, this makes fields[0] below valid: a line with at least one
    // byte always splits into at least one field.
    if (raw.empty()) {
        return;
    }
    // The console reads UTF-8 only: a line a terminal cut inside a character is not
    // guessed at as another code page; it runs with U+FFFD in place of the broken bytes.
    bool damaged = false;
    const AString repaired = RepairUtf8(raw, damaged);
    if (damaged) {
        // The error is only a notice, and the repaired line is still carried out.
        EmitError("the line was not valid UTF-8; the damaged bytes became U+FFFD");
    }
    const std::string_view line = repaired;
    const auto fields = SplitConsoleFields(line, 1);
    const std::string_view name = fields[0];
    const std::string_view args = fields.size() > 1 ? fields[1] : std::string_view();
    for (const CommandEntry& entry : kCommands) {
        // Names must match exactly, case included. A line that starts with a blank has an empty
        // name, so its command word is not found.
        if (entry.name == name) {
            (this->*entry.handler)(args);
            return;
        }
    }
    for (const ExtraEntry& entry : extras_) {
        if (entry.name == name) {
            entry.handler(args);
            return;
        }
    }
    EmitError("unknown command: " + EscapeConsoleText(name));
}

void HeadlessConsole::ShowNote(const WString& text) {
    {
        std::lock_guard lock(noteMutex_);
        // Only a repeat of the last note is held back: A, A, B, A prints A, B, A.
        if (text == shownNote_) {
            return;
        }
        shownNote_ = text;
    }
    // Printed after the lock is released, so the mutex guards only the remembered text.
    output_.Emit("note " + LastField(text));
}

// The text goes out as given, so callers must escape any part that comes from input or from a
// contact; a raw line break would split the line.
void HeadlessConsole::EmitError(std::string_view text) {
    output_.Emit("error " + AString(text));
}

void HeadlessConsole::EmitState(const WString& profile, int32_t state) {
    output_.Emit(Format("state %s %d", Field(profile), state));
}

void HeadlessConsole::EmitContact(const ContactKey& contact, const ContactSnapshot& snapshot) {
    // The display name stands last because it may hold blanks: "contact PROFILE ID 0 3 Ann Lee"
    // still has five arguments.
    output_.Emit(Format("contact %s %s %d %u %s", Field(contact.profile), Field(contact.identifier),
                        snapshot.status, unsigned(snapshot.xStatus),
                        LastField(snapshot.displayName)));
}

void HeadlessConsole::EmitMessage(const ContactKey& contact, uint32_t type, std::string_view text) {
    // A one-letter string with its closing zero, because the format takes the letter through %s.
    const char letter[] = {TypeLetter(type), 0};
    // The text is UTF-8 already, so it is escaped directly and not through LastField, which takes
    // wide text.
    output_.Emit(Format("message %s %s %s %s", Field(contact.profile), Field(contact.identifier),
                        letter, EscapeConsoleText(text)));
}

void HeadlessConsole::EmitDelivered(const ContactKey& contact) {
    output_.Emit(Format("delivered %s %s", Field(contact.profile), Field(contact.identifier)));
}

void HeadlessConsole::EmitDeviceLine(std::string_view event, std::string_view text) {
    // `event` is not escaped and has to be a single plain word, as it becomes the first word of
    // the line.
    output_.Emit(AString(event) + " " + EscapeConsoleText(text));
}

// Expects the field as typed, still escaped, and unescapes it for the lookup. On false the error
// has been printed.
bool HeadlessConsole::CheckProfile(std::string_view profile) {
    switch (actions_.CheckProfile(ConsoleInputText(profile))) {
        case ActionResult::Done:
            return true;
        case ActionResult::NoProfileGiven:
            EmitError("a profile is needed");
            return false;
        default:
            EmitError("no such profile: " + EscapeConsoleText(profile));
            return false;
    }
}

// Returns the number, or -1 after printing an error. That works because the lower limit must not
// be negative: a negative `low` would turn into a huge unsigned value in the comparison.
int HeadlessConsole::NumberArgument(std::string_view command, std::string_view text, int low,
                                    int high) {
    // Signs, blanks and empty text are refused here, whatever ParseDecimal makes of them. For 0 to
    // 12, "7" passes, while "-1" fails on its sign and "13" on the range.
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

// Everything after the command is one profile name, so its blanks may stand as they are or as
// "\x20". Disconnect reads its argument the same way.
void HeadlessConsole::Connect(std::string_view args) {
    if (args.empty()) {
        if (actions_.ConnectAll() == ActionResult::NoActiveProfile) {
            EmitError("connect: no profile is active (connect PROFILE activates one)");
        }
    } else if (CheckProfile(args)) {
        actions_.Connect(ConsoleInputText(args));
    }
}

void HeadlessConsole::Disconnect(std::string_view args) {
    if (args.empty()) {
        // Unlike Connect, this reports nothing when no profile is active.
        actions_.DisconnectAll();
    } else if (CheckProfile(args)) {
        actions_.Disconnect(ConsoleInputText(args));
    }
}

void HeadlessConsole::Status(std::string_view args) {
    const int status = NumberArgument("status", args, 0, 12);
    // A negative result means the error line is already out, so nothing more is said.
    if (status >= 0) {
        actions_.SetStatus(status);
    }
}

void HeadlessConsole::XStatus(std::string_view args) {
    const int index = NumberArgument("xstatus", args, 0, 32);
    if (index >= 0) {
        actions_.SetXStatus(index);
    }
}

void HeadlessConsole::Send(std::string_view args) {
    // With two fields split off, the third piece is the whole message, blanks included: "P C hi
    // all" sends "hi all".
    const auto f = SplitConsoleFields(args, 2);
    // "P  hi" with two blanks has three pieces but an empty contact, which the second test
    // catches.
    if (f.size() < 3 || f[1].empty()) {
        EmitError("send needs PROFILE CONTACT TEXT");
        return;
    }
    // An unknown profile stops the chain before Send is called, so only one error is printed.
    if (CheckProfile(f[0]) &&
        actions_.Send(ConsoleInputText(f[0]), ConsoleInputText(f[1]), ConsoleInputText(f[2])) ==
            ActionResult::NothingStored) {
        EmitError("send: nothing was stored (empty text?)");
    }
}

void HeadlessConsole::Action(std::string_view args) {
    // "P C 5" gives three pieces and no text; "P C 5 hi all" gives a fourth, "hi all".
    const auto f = SplitConsoleFields(args, 3);
    if (f.size() < 3) {
        EmitError("action needs PROFILE CONTACT CODE [TEXT]");
        return;
    }
    // The code is checked before the profile, so a line wrong in both reports only the code.
    const int code = NumberArgument("action", f[2], 0, 0xFFFF);
    if (code < 0) {
        return;
    }
    if (CheckProfile(f[0])) {
        const WString text = f.size() > 3 ? ConsoleInputText(f[3]) : WString();
        actions_.ContactAction(ConsoleInputText(f[0]), ConsoleInputText(f[1]), code, text);
    }
}

// No closing line follows, unlike `rows` and `history`.
void HeadlessConsole::Contacts(std::string_view) {
    for (const auto& [key, snapshot] : actions_.ContactList()) {
        EmitContact(key, snapshot);
    }
}

void HeadlessConsole::Rows(std::string_view) {
    size_t index = 0;
    for (const ContactKey& row : actions_.ListedRows()) {
        // Rows are numbered from 0 in the order the actions list them.
        output_.Emit(
            Format("row %u %s %s", unsigned(index++), Field(row.profile), Field(row.identifier)));
    }
    // Printed for an empty list too, so a reader can tell that the list is complete.
    output_.Emit("rows end");
}

void HeadlessConsole::Select(std::string_view args) {
    WString profile;
    WString contact;
    if (!ProfileAndContact("select", args, profile, contact)) {
        return;
    }
    // The `selected` line appears only on success; a contact that is known but not listed gets its
    // own error.
    switch (actions_.SelectContact(profile, contact)) {
        case ActionResult::Done:
            output_.Emit("selected " + Field(profile) + " " + Field(contact));
            return;
        case ActionResult::NotListed:
            EmitError("select: the contact is not listed: " + Field(contact));
            return;
        default:
            EmitError("select: no such contact: " + Field(contact));
            return;
    }
}

void HeadlessConsole::Open(std::string_view args) {
    WString profile;
    WString contact;
    if (!ProfileAndContact("open", args, profile, contact)) {
        return;
    }
    if (actions_.OpenChat(profile, contact) != ActionResult::Done) {
        EmitError("open: no such contact: " + Field(contact));
        return;
    }
    // The opener is optional. It runs after OpenChat has succeeded, so the current chat contact is
    // already set when it is called, and the `opened` line follows either way.
    if (chatOpener_) {
        chatOpener_();
    }
    output_.Emit("opened " + Field(profile) + " " + Field(contact));
}

void HeadlessConsole::History(std::string_view args) {
    WString profile;
    WString contact;
    if (!ProfileAndContact("history", args, profile, contact)) {
        return;
    }
    std::vector<Ref<MessageRecord>> records;
    // The records are collected first and printed afterwards, so a failure prints one error and no
    // `history end`.
    if (actions_.HistoryRecords(profile, contact, records) != ActionResult::Done) {
        EmitError("history: no such contact: " + Field(contact));
        return;
    }
    for (const Ref<MessageRecord>& record : records) {
        const char letter[] = {TypeLetter(record->Type()), 0};
        // Local time without a blank, so that it stays one field.
        output_.Emit(Format("record %s %s %d %s", letter,
                            FormatDate(std::string_view("%Y-%m-%dT%H:%M:%S"), record->Time()),
                            record->Delivered() ? 1 : 0, EscapeConsoleText(record->Text())));
    }
    // A contact without messages still gets this line, which tells an empty history from a failed
    // command.
    output_.Emit("history end");
}

void HeadlessConsole::Command(std::string_view args) {
    const uint32_t id = ParseDecimal(args);
    // The limit protects the cast below: 70000 cut to 16 bits would run command 4464. Zero is
    // refused as well.
    if (args.empty() || id == 0 || id > 0xFFFF ||
        args.find_first_not_of("0123456789") != std::string_view::npos) {
        EmitError("command needs a numeric id: " + EscapeConsoleText(args));
        return;
    }
    if (!host_.RunCommand(static_cast<uint16_t>(id))) {
        // The argument needs no escaping here, since the check above let only digits through.
        EmitError("unknown command id: " + AString(args));
    }
}

void HeadlessConsole::Help(std::string_view) {
    for (const std::string_view line : kHelpLines) {
        output_.Emit("help " + AString(line));
    }
    // Added commands come after the built-in ones, in the order they were added.
    for (const ExtraEntry& entry : extras_) {
        output_.Emit("help " + entry.help);
    }
}

// Adds a command for Execute and Help. A name already taken, or an empty handler, is ignored
// without notice, so the first command added under a name keeps it.
void HeadlessConsole::AddCommand(std::string name, std::string help, ExtraCommand handler) {
    const bool known = std::any_of(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandEntry& entry) { return entry.name == name; }) ||
                       std::any_of(extras_.begin(), extras_.end(),
                                   [&](const ExtraEntry& entry) { return entry.name == name; });
    // An empty std::function would throw when Execute called it, so it never gets into the list.
    if (!known && handler) {
        extras_.push_back({std::move(name), std::move(help), std::move(handler)});
    }
}

void HeadlessConsole::QuitCommand(std::string_view) {
    // The console does not end anything itself; the host runs the shutdown sequence.
    host_.Quit();
}

}  // namespace zavrik
