/*
 * Checks which console lines come out of events that pile up before the loop runs. Each case
 * pushes its events into a UiBridge, runs the loop until a posted quit, and compares what was
 * written to a temporary file. Events travel from the bridge through ConsoleEvents to the
 * HeadlessConsole and its ConsoleOutput.
 */
#include "app/ConsoleEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "accounts/Contact.h"
#include "app/Actions.h"
#include "core/Events.h"
#include "history/MessageRecord.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {
namespace {

// The cases feed the bridge and give the console no commands, so both calls can be left idle.
class NoHost : public HeadlessConsole::Host {
public:
    bool RunCommand(uint16_t) override { return false; }
    void Quit() override {}
};

// An event carries a list of profile states, which may include unchanged ones; telling what
// changed is left to the receiver.
BridgeEvent States(std::vector<ProfileState> states) {
    BridgeEvent event;
    event.code = kUiStatusChanged;
    event.states = std::move(states);
    return event;
}

// Only status and name are filled in; the 0 between them in the expected lines is not set here.
BridgeEvent Changed(const char16_t* identifier, int32_t status, const char16_t* name) {
    BridgeEvent event;
    event.kind = BridgeKind::Contact;
    event.code = kContactChanged;
    event.contact = {u"p1", identifier};
    event.snapshot.status = status;
    event.snapshot.displayName = name;
    return event;
}

BridgeEvent Note(const char16_t* text) {
    BridgeEvent event;
    event.kind = BridgeKind::Note;
    event.text = text;
    return event;
}

BridgeEvent Message(const char* text) {
    BridgeEvent event;
    event.kind = BridgeKind::Message;
    event.contact = {u"p1", u"bob"};
    event.messageType = kMessageIncoming;
    event.messageText = text;
    return event;
}

// The lines the console prints for events queued while its loop was busy: every state a
// profile passed through, each contact once with its newest data, every message.
TEST(ConsoleEvents, LinesFromOneBatchOfEvents) {
    struct Case {
        const char* name;
        std::vector<BridgeEvent> pushed;
        std::vector<std::string> lines;
    };
    // In the first case p1 goes 1, 2, 2, 4 and prints three lines, as the repeated 2 is dropped.
    // In the second, bob's first change is swallowed by his later one, so his line comes after
    // eve's.
    const Case cases[] = {
        {"each state in turn, only when it changed",
         {States({{u"p1", 1}}), States({{u"p1", 2}, {u"p2", 1}}), States({{u"p1", 2}, {u"p2", 1}}),
          States({{u"p1", 4}, {u"p2", 1}})},
         {"state p1 1", "state p1 2", "state p2 1", "state p1 4"}},
        {"a contact's changes fold into its newest line",
         {Changed(u"bob", 1, u"Bob"), Changed(u"eve", 2, u"Eve"), Changed(u"bob", 3, u"Bobby")},
         {"contact p1 eve 2 0 Eve", "contact p1 bob 3 0 Bobby"}},
        {"a note repeated is shown once, a new one after it",
         {Note(u"Connecting"), Note(u"Connecting"), Note(u"Online")},
         {"note Connecting", "note Online"}},
        {"messages and delivery marks, each one",
         {Message("one\r\ntwo"), Message("one\r\ntwo"),
          [] {
              BridgeEvent event;
              event.kind = BridgeKind::Delivered;
              event.contact = {u"p1", u"bob"};
              return event;
          }()},
         {"message p1 bob I one\\ntwo", "message p1 bob I one\\ntwo", "delivered p1 bob"}},
    };
    for (const Case& c : cases) {
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        {
            // The inner block destroys everything that holds the stream before it is rewound and
            // closed. Objects are declared after those they refer to, so they are destroyed in a
            // fitting order.
            ConsoleOutput output(stream);
            NoHost host;
            Actions actions;
            HeadlessConsole console(output, host, actions);
            platform::HeadlessEventLoop loop;
            UiBridge bridge(loop);
            ConsoleEvents events(console, bridge);
            // Subscribing comes before the first push, so the receiver is in place for the whole
            // batch.
            events.Subscribe();
            for (const BridgeEvent& event : c.pushed) {
                bridge.Push(event);
            }
            // Without the quit, Run would not return.
            loop.Post([&loop] { loop.Quit(0); });  // after the bridge's delivery
            loop.Run();
        }
        std::rewind(stream);
        std::vector<std::string> lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, stream)) {
            std::string line(buffer);
            // Drops the line feed that fgets keeps. A line must fit the buffer, or it would be
            // read in pieces and lose a character from each.
            line.pop_back();
            lines.push_back(line);
        }
        std::fclose(stream);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

}  // namespace
}  // namespace zavrik
