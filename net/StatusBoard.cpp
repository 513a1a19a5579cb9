/*
 * Keeps pointers to the notes on the board in one list, oldest first. A note's own methods forward
 * to the board, which changes note and list together under its mutex, then releases the lock and
 * posts the change. The list does not own the notes, so a note's destructor must take it off
 * before its memory goes.
 */
#include "net/StatusBoard.h"

#include <algorithm>
#include <utility>

#include "core/Log.h"

namespace zavrik {

StatusNote::~StatusNote() {
    Remove();
}

void StatusNote::Put(WString text) {
    GetStatusBoard().Put(*this, std::move(text));
}

void StatusNote::Remove() {
    GetStatusBoard().Remove(*this);
}

WString StatusNote::Text() const {
    return GetStatusBoard().Text(*this);
}

bool StatusNote::Empty() const {
    return Text().empty();
}

bool StatusNote::Enabled() const {
    return GetStatusBoard().Enabled(*this);
}

void StatusNote::SetEnabled(bool enabled) {
    GetStatusBoard().SetEnabled(*this, enabled);
}

void StatusBoard::Put(StatusNote& note, WString text) {
    {
        std::lock_guard lock(mutex_);
        // The onBoard_ flag mirrors membership in notes_, so the find always hits. With A, B on
        // the board, putting A again gives B, A.
        if (note.onBoard_) {
            notes_.erase(std::find(notes_.begin(), notes_.end(), &note));
        }
        notes_.push_back(&note);
        note.onBoard_ = true;
        // Copied rather than moved, because the log line below still needs the text.
        note.text_ = text;
    }
    if (!text.empty()) {
        WriteLog("%s", RestoreNeutralMarkup(text));  // the log is plain text
    }
    PostChange();
}

void StatusBoard::Remove(StatusNote& note) {
    {
        std::lock_guard lock(mutex_);
        if (!note.onBoard_ && note.text_.empty()) {
            return;  // nothing changes, nobody needs to hear about it
        }
        if (note.onBoard_) {
            notes_.erase(std::find(notes_.begin(), notes_.end(), &note));
            note.onBoard_ = false;
        }
        note.text_.clear();
    }
    PostChange();
}

void StatusBoard::SetEnabled(StatusNote& note, bool enabled) {
    {
        std::lock_guard lock(mutex_);
        if (note.enabled_ == enabled) {
            return;
        }
        note.enabled_ = enabled;
    }
    PostChange();
}

WString StatusBoard::Text(const StatusNote& note) const {
    std::lock_guard lock(mutex_);
    return note.text_;
}

bool StatusBoard::Enabled(const StatusNote& note) const {
    std::lock_guard lock(mutex_);
    return note.enabled_;
}

bool StatusBoard::Contains(const StatusNote& note) const {
    std::lock_guard lock(mutex_);
    return note.onBoard_;
}

WString StatusBoard::NewestText() const {
    std::lock_guard lock(mutex_);
    // A disabled note is passed over but keeps its place, so enabling it can bring it back into
    // view.
    for (auto it = notes_.rbegin(); it != notes_.rend(); ++it) {
        if ((*it)->enabled_ && !(*it)->text_.empty()) {
            return (*it)->text_;
        }
    }
    return {};
}

void StatusBoard::PostChange() {
    changes_.Post();
}

StatusBoard& GetStatusBoard() {
    // Constructed on first use and deliberately never destroyed (see the header).
    union Holder {
        // A union does not destroy its members by itself, so the board outlives the holder's empty
        // destructor; in return its constructor must be named here.
        Holder() : board() {}
        ~Holder() {}
        StatusBoard board;
    };
    static Holder holder;
    return holder.board;
}

}  // namespace zavrik
