#pragma once
// The engine for the program's line-oriented text documents (settings, contact caches,
// histories): a file is split into sections of lines on reading and written as UTF-8 lines
// ending in CR LF. The dirty flag is atomic; everything else in a document is guarded as
// the derived class says (its GetLock and its own locks). ReadFile / WriteFile run on the
// thread that calls them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

class RwLock;

// Collects the bytes of a document in memory; WriteFile then puts them into the file in
// one step. Position() is the file offset the next byte will have.
class LineWriter {
public:
    explicit LineWriter(uint64_t startOffset = 0) : start_(startOffset) {}

    // One line: the text as UTF-8, then CR LF.
    void Line(WStringView text);
    // One line of bytes that are already 8-bit, then CR LF.
    void LineBytes(std::string_view bytes);

    uint64_t Position() const { return start_ + bytes_.size(); }
    const AString& Bytes() const { return bytes_; }

private:
    uint64_t start_;
    AString bytes_;
};

// The engine's line writer call: wide text -> UTF-8 + CR LF.
inline void WriteLine(LineWriter& writer, WStringView text) {
    writer.Line(text);
}

class IniFile {
public:
    enum LineKind : int { kHeader = 0, kEntry = 1, kSectionEnd = 2 };

    // The lock guarding the document; WriteFile waits until no writer holds it.
    virtual RwLock& GetLock() = 0;
    virtual ~IniFile() = default;
    // Writes the whole document (or, in append mode, what is to be appended).
    virtual void Write(LineWriter& writer) = 0;
    // One 8-bit line; position is the file offset of the line's first byte (for kind 2,
    // the offset where the section ended).
    virtual void OnLine(uint64_t position, int kind, std::string_view line) = 0;

    bool IsDirty() const { return dirty_.load(std::memory_order_acquire) != 0; }
    void SetDirty() { dirty_.store(1, std::memory_order_release); }
    void ClearDirty() { dirty_.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> dirty_{0};
};

// The lock shared by Settings and the history documents.
RwLock& GlobalDocumentLock();

// Reads path whole and feeds its lines to OnLine. False (and no call) when the file is
// missing, unreadable, empty or larger than the read limit. Clears the dirty flag.
bool ReadFile(IniFile& document, const std::string& path);
// The same on bytes already in memory (used by ReadFile; handy for tests and fuzzing).
void ReadBytes(IniFile& document, std::string_view bytes);

// Writes the document: anew and atomically (mode 0600), or appended at the end of the
// file. The dirty flag is cleared before Write runs, so a change made meanwhile marks the
// document again; a failed write sets it again so that the next save retries.
bool WriteFile(IniFile& document, const std::string& path, bool append);

// An entry line "key=value" split at the first '='; characters up to the space are
// trimmed from the end of the key and from the start of the value. False without '='.
// Lines are decoded before they are split, since the UTF-8 test looks at the whole line.
bool SplitEntry(std::string_view line, std::string_view& key, std::string_view& value);
bool SplitEntry(WStringView line, WStringView& key, WStringView& value);

}  // namespace zavrik
