#pragma once
// The command interpreter of the console front end. Execute and the model's event lines
// (which come through the bridge) run on the user-interface thread; the details and search
// answers are printed on the connection thread that delivers them (ConsoleOutput keeps the
// lines whole). The note mutex guards the last note text shown, the x-status mutex the
// contacts waiting for x-status texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConsoleOutput.h"
#include "app/UiBridge.h"
#include "core/Text.h"

namespace zavrik {

class Actions;

class ConsoleRequest;

class HeadlessConsole {
public:
    // What the console asks of the program it drives.
    class Host {
    public:
        virtual ~Host() = default;
        // Carries out a menu command as the main window's command handler would;
        // false when no handler knows the id.
        virtual bool RunCommand(uint16_t id) = 0;
        // The shutdown sequence; the program then exits with code 0 (1 when history
        // could not be written).
        virtual void Quit() = 0;
    };

    HeadlessConsole(ConsoleOutput& output, Host& host, Actions& actions);
    // Takes the console's waiting requests out of the engines' registry.
    ~HeadlessConsole();

    // One input line (UTF-8, without its line end).
    void Execute(std::string_view line);

    // A command another front end adds (the window's): its name, its `help` line (syntax,
    // a colon, what it does) and its handler, which gets the rest of the line. Only names
    // the console does not know itself reach it; a name added twice keeps the first.
    using ExtraCommand = std::function<void(std::string_view args)>;
    void AddCommand(std::string name, std::string help, ExtraCommand handler);
    // What `open` does after making the contact the current chat contact: the window's
    // front end shows a chat window for it. Without one `open` only sets the contact.
    void SetChatOpener(std::function<void()> opener) { chatOpener_ = std::move(opener); }

    void EmitReady() { output_.Emit("ready"); }
    void EmitBye() { output_.Emit("bye"); }
    // Emits `note TEXT` when the text differs from the one shown last.
    void ShowNote(const WString& text);
    // `error TEXT`: a command could not be carried out.
    void EmitError(std::string_view text);
    // `state PROFILE N`.
    void EmitState(const WString& profile, int32_t state);
    // `contact PROFILE CONTACT STATUS XSTATUS NAME`.
    void EmitContact(const ContactKey& contact, const ContactSnapshot& snapshot);
    // `message PROFILE CONTACT LETTER TEXT`; `text` is the record's UTF-8 text.
    void EmitMessage(const ContactKey& contact, uint32_t type, std::string_view text);
    // `delivered PROFILE CONTACT`.
    void EmitDelivered(const ContactKey& contact);
    // A device's line: `sound N`, `popup TITLE`.
    void EmitDeviceLine(std::string_view event, std::string_view text);
    // Any finished line (details and search answers).
    void EmitLine(std::string_view line) { output_.Emit(line); }
    // `property PROFILE CONTACT KEY VALUE`.
    void EmitProperty(const WString& profile, const WString& contact, const WString& key,
                      const WString& value);
    // A contact was added or changed: its `contact` line, and the `property ... xstatus`
    // line when an x-status answer the console asked for has arrived.
    void OnContactChanged(const ContactKey& contact, const ContactSnapshot& snapshot);

private:
    using Handler = void (HeadlessConsole::*)(std::string_view args);
    struct CommandEntry {
        std::string_view name;
        Handler handler;
    };
    static const CommandEntry kCommands[];

    void Connect(std::string_view args);
    void Disconnect(std::string_view args);
    void Status(std::string_view args);
    void XStatus(std::string_view args);
    void Send(std::string_view args);
    void Action(std::string_view args);
    void Contacts(std::string_view args);
    void Rows(std::string_view args);
    void Select(std::string_view args);
    void Open(std::string_view args);
    void History(std::string_view args);
    void Details(std::string_view args);
    void Search(std::string_view args);
    void Xtraz(std::string_view args);
    // A request whose answers arrive later; finished ones are dropped on the next one.
    ConsoleRequest& NewRequest(bool search, const WString& profile, const WString& contact);
    void DropRequest(ConsoleRequest& request);
    void Command(std::string_view args);
    void QuitCommand(std::string_view args);
    void Help(std::string_view args);
    // The PROFILE CONTACT arguments of `command`; false after an error line.
    bool ProfileAndContact(std::string_view command, std::string_view args, WString& profile,
                           WString& contact);
    // Whether a PROFILE field names a profile; false after an error line.
    bool CheckProfile(std::string_view profile);
    // A number field within [low, high], or -1 after an error line.
    int NumberArgument(std::string_view command, std::string_view text, int low, int high);

    struct ExtraEntry {
        std::string name;
        std::string help;
        ExtraCommand handler;
    };

    ConsoleOutput& output_;
    Host& host_;
    std::vector<ExtraEntry> extras_;  // user-interface thread
    std::function<void()> chatOpener_;
    Actions& actions_;
    std::vector<std::unique_ptr<ConsoleRequest>> requests_;  // user-interface thread
    std::mutex noteMutex_;
    WString shownNote_;
    // Contacts whose x-status texts the console asked for; guarded by xtrazMutex_ (the
    // answers arrive on connection threads).
    struct WaitingXtraz {
        WString profile;
        WString contact;
        bool operator==(const WaitingXtraz&) const = default;
    };
    std::mutex xtrazMutex_;
    std::vector<WaitingXtraz> waitingXtraz_;
};

}  // namespace zavrik
