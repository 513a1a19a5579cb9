/*
 * Cuts the bytes pulled from a ByteSource into tokens ending with ">" and joins tokens into whole
 * top-level elements. Fill replaces the buffer's content, AppendToken copies from it up to the
 * next ">", and ReadElement repeats AppendToken while it counts nesting. Bytes past that ">" stay
 * between pos_ and end_ for the next call, so ReadToken and ReadElement can take turns on one
 * stream. After a failure the caller's string may hold a partial token or element, and failure_
 * tells why.
 */
#include "xml/XmlStream.h"

#include <cstring>

#include "core/Log.h"

namespace zavrik {

namespace {

constexpr size_t kBufferSize = 16384;
// Logged first tokens are cut here, so that a huge start tag cannot flood the log.
constexpr size_t kMaxLoggedToken = 1024;

struct TagInfo {
    bool hasTag = false;  // the token holds a "<"
    bool isEnd = false;
    std::string_view name;
};

// Searches from the back because character data may precede the tag in the same token: "hi</b>"
// gives the end tag "b".
TagInfo ScanTag(std::string_view token) {
    TagInfo info;
    const size_t lt = token.rfind('<');
    if (lt == std::string_view::npos) {
        return info;
    }
    info.hasTag = true;
    size_t start = lt + 1;
    if (start < token.size() && token[start] == '/') {
        info.isEnd = true;
        ++start;
    }
    size_t stop = start;
    // As a signed value, a byte of 128 or more is negative and ends the name too.
    while (stop < token.size() && token[stop] != '>' &&
           static_cast<signed char>(token[stop]) > 32) {
        ++stop;
    }
    info.name = token.substr(start, stop - start);
    return info;
}

// Looks at the byte before the last, so the token must already end with its ">".
bool EndsSelfClosing(std::string_view token) {
    return token.size() > 2 && token[token.size() - 2] == '/';
}

void LogFirstToken(std::string_view token) {
    if (!LogEnabled()) {
        return;
    }
    // The blanks between stanzas say nothing; line breaks would split the log line.
    size_t start = 0;
    while (start < token.size() && static_cast<unsigned char>(token[start]) <= 32) {
        ++start;
    }
    AString shown(token.substr(start, kMaxLoggedToken));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32) {
            c = ' ';
        }
    }
    WriteLog("TAG %s", shown);
}

// A stanza holding a huge element leaves a huge string behind; give that memory back.
constexpr size_t kKeptCapacity = size_t{1} << 20;

// clear() alone would normally keep the allocation; swapping with a temporary string releases it.
void ClearKeepingLittle(AString& text) {
    if (text.capacity() > kKeptCapacity) {
        AString().swap(text);
    } else {
        text.clear();
    }
}

}  // namespace

// The source and the events object are kept but not owned, so both must outlive the reader.
XmlStreamReader::XmlStreamReader(ByteSource& source, XmlStreamEvents* events, size_t maxElement)
    : source_(source),
      events_(events),
      maxElement_(maxElement),
      buffer_(std::make_unique<char[]>(kBufferSize)) {}

XmlStreamReader::~XmlStreamReader() = default;

// Overwrites the buffer from its start, so it may run only when every byte has been taken. After a
// failure both positions are 0, and the next read asks the source again.
bool XmlStreamReader::Fill() {
    pos_ = 0;
    end_ = 0;
    const size_t got = source_.Receive(buffer_.get(), kBufferSize);
    if (got == 0 || got > kBufferSize) {
        return false;
    }
    end_ = got;
    return true;
}

// Loops because the ">" may lie several fills away. The limit applies to the whole text, not just
// to this token.
bool XmlStreamReader::AppendToken(AString& text) {
    size_t taken = 0;
    bool complete = false;
    while (!complete) {
        if (pos_ == end_ && !Fill()) {
            failure_ = XmlStreamFailure::Connection;
            break;
        }
        const char* from = buffer_.get() + pos_;
        const size_t available = end_ - pos_;
        const char* gt = static_cast<const char*>(std::memchr(from, '>', available));
        const size_t take = gt ? static_cast<size_t>(gt - from) + 1 : available;
        // The subtraction cannot wrap: the text starts empty and each append passes this check.
        // With a limit of 10 and 8 bytes held, a piece of 3 is refused and stays in the buffer.
        if (take > maxElement_ - text.size()) {
            failure_ = XmlStreamFailure::TooLarge;
            break;
        }
        text.append(from, take);
        pos_ += take;
        taken += take;
        complete = gt != nullptr;
    }
    // Also reached after a failure, so the bytes of an incomplete token are counted.
    if (taken != 0 && events_ != nullptr) {
        events_->OnBytesIn(taken);
    }
    return complete;
}

bool XmlStreamReader::ReadToken(AString& token) {
    failure_ = XmlStreamFailure::None;
    ClearKeepingLittle(token);
    return AppendToken(token);
}

bool XmlStreamReader::ReadElement(AString& name, AString& elementText) {
    failure_ = XmlStreamFailure::None;
    name.clear();
    ClearKeepingLittle(elementText);
    if (!AppendToken(elementText)) {
        return false;
    }
    LogFirstToken(elementText);
    if (events_ != nullptr) {
        events_->OnActivity();
    }
    const TagInfo first = ScanTag(elementText);
    // Such an element is complete with its first token. "<r/>" yields the name "r/", while "<r />"
    // yields "r".
    if (EndsSelfClosing(elementText)) {
        name.assign(first.name);
        return true;
    }
    if (!first.hasTag || first.isEnd) {
        failure_ = XmlStreamFailure::NotAStanza;
        return false;
    }
    name.assign(first.name);
    // A declaration, processing instruction or comment has no end tag to wait for.
    if (!name.empty() && (name[0] == '?' || name[0] == '!')) {
        return true;
    }
    // Bounded by the element size limit, so it cannot wrap.
    uint32_t depth = 1;
    for (;;) {
        // An offset, not a pointer, because appending may move the string's storage.
        const size_t start = elementText.size();
        if (!AppendToken(elementText)) {
            return false;
        }
        const std::string_view token(elementText.data() + start, elementText.size() - start);
        // For "<a><a/><a x='1'/></a>" the depth stays 1 until the end: "a/" differs from "a", the
        // second child is caught as self-closing, and "</a>" brings the depth to 0.
        const TagInfo tag = ScanTag(token);
        // A token without "<" is character data that held a ">".
        if (!tag.hasTag || tag.name != name) {
            continue;
        }
        if (tag.isEnd) {
            if (--depth == 0) {
                return true;
            }
        } else if (!EndsSelfClosing(token)) {
            ++depth;
        }
    }
}

bool TagName(std::string_view token, AString& name) {
    const TagInfo info = ScanTag(token);
    // The name is set for an end tag too, although the result is then false.
    name.assign(info.name);
    return info.hasTag && !info.isEnd;
}

}  // namespace zavrik
