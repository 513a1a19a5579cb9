#pragma once
// Progress and error notes shown in the status line. Any thread may put or remove a note;
// the board's mutex guards every note's text, its enabled flag and the order of the
// board. Change callbacks run after each change on the changing thread, outside that
// mutex, so a callback may read the board again.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/EventChannel.h"
#include "core/MarkupText.h"
#include "core/Text.h"

namespace zavrik {

class StatusBoard;

// One note: an enabled flag and a (Markup) text. Lives inside its owner (an Account, a
// connection); its destructor takes it off the board. Read and change it only through
// its members or the board, never from a copy.
class StatusNote {
public:
    StatusNote() = default;
    ~StatusNote();
    StatusNote(const StatusNote&) = delete;
    StatusNote& operator=(const StatusNote&) = delete;

    // Shortcuts for GetStatusBoard().Put / Remove / Text / SetEnabled on this note.
    // Put takes a finished Markup text (a fixed text of the string table, or one built
    // with FormatMarkup).
    void Put(WString text);
    // A note from a Markup template and values: every text value is neutralised
    // (core/MarkupText.h), so server, peer and system texts cannot add tags. Every note
    // that carries a value is put this way.
    template <typename... Args>
    void PutFormat(WStringView format, const Args&... args) {
        Put(FormatMarkup(format, args...));
    }
    void Remove();
    WString Text() const;
    bool Empty() const;
    bool Enabled() const;
    void SetEnabled(bool enabled);

private:
    friend class StatusBoard;
    bool enabled_ = true;
    bool onBoard_ = false;
    WString text_;
};

class StatusBoard {
public:
    // Sets the note's text and makes it the newest note on the board (also when it was
    // there already); the text is written to the log.
    void Put(StatusNote& note, WString text);
    // Takes the note off the board and empties its text. Harmless when it is not there.
    void Remove(StatusNote& note);
    void SetEnabled(StatusNote& note, bool enabled);
    WString Text(const StatusNote& note) const;
    bool Enabled(const StatusNote& note) const;
    bool Contains(const StatusNote& note) const;

    // The text the status line shows: that of the most recently put note that is
    // enabled and not empty; empty when there is none.
    WString NewestText() const;

    // Posted after every change of the board (void(*)(void* context) callbacks).
    EventChannel<4>& Changes() { return changes_; }

private:
    void PostChange();

    mutable std::mutex mutex_;
    std::vector<StatusNote*> notes_;  // oldest first
    EventChannel<4> changes_;
};

// The process-wide board. It is never destroyed, so notes inside objects that die late
// at exit can still take themselves off it.
StatusBoard& GetStatusBoard();

}  // namespace zavrik
