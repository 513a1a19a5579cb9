#include "core/IniFile.h"

#include <cstring>

#include "core/FileSystem.h"
#include "core/RwLock.h"

namespace zavrik {
namespace {

template <typename View>
View TrimEndView(View text) {
    size_t end = text.size();
    while (end > 0 && static_cast<uint32_t>(text[end - 1]) <= 32) {
        --end;
    }
    return text.substr(0, end);
}

template <typename View>
View TrimStartView(View text) {
    size_t start = 0;
    while (start < text.size() && static_cast<uint32_t>(text[start]) <= 32) {
        ++start;
    }
    return text.substr(start);
}

template <typename View>
bool SplitEntryView(View line, View& key, View& value) {
    const size_t equals = line.find(static_cast<typename View::value_type>('='));
    if (equals == View::npos) {
        return false;
    }
    key = TrimEndView(line.substr(0, equals));
    value = TrimStartView(line.substr(equals + 1));
    return true;
}

bool IsHeader(std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

void LineWriter::Line(WStringView text) {
    bytes_ += WideToUtf8(text);
    bytes_ += "\r\n";
}

void LineWriter::LineBytes(std::string_view bytes) {
    bytes_ += bytes;
    bytes_ += "\r\n";
}

RwLock& GlobalDocumentLock() {
    static RwLock lock;
    return lock;
}

void ReadBytes(IniFile& document, std::string_view bytes) {
    const char* const data = bytes.data();
    const size_t size = bytes.size();
    bool inSection = false;
    size_t pos = 0;
    // One pass with memchr: the work is linear in the file size whatever the line lengths.
    while (pos < size) {
        const void* found = std::memchr(data + pos, '\n', size - pos);
        if (!found) {
            // The text after the last line feed is an entry line, taken as it stands.
            if (inSection) {
                document.OnLine(pos, IniFile::kEntry, bytes.substr(pos));
            }
            break;
        }
        const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - data);
        size_t end = lf;
        if (end > pos && data[end - 1] == '\r') {
            --end;
        }
        const std::string_view line = bytes.substr(pos, end - pos);
        if (IsHeader(line)) {
            if (inSection) {
                document.OnLine(pos, IniFile::kSectionEnd, std::string_view());
            }
            document.OnLine(pos, IniFile::kHeader, line);
            inSection = true;
        } else if (inSection) {
            document.OnLine(pos, IniFile::kEntry, line);
        }
        pos = lf + 1;
    }
    document.OnLine(size, IniFile::kSectionEnd, std::string_view());
    document.ClearDirty();
}

bool ReadFile(IniFile& document, const std::string& path) {
    AString bytes;
    if (!ReadWholeFile(path, bytes) || bytes.empty()) {
        return false;
    }
    ReadBytes(document, bytes);
    return true;
}

bool WriteFile(IniFile& document, const std::string& path, bool append) {
    {
        // Let a writer that is changing the document finish first. A writer that holds
        // it beyond the bound makes this save give up; the document stays dirty.
        ReadGuard wait(document.GetLock());
        if (!wait) {
            document.SetDirty();
            return false;
        }
    }
    document.ClearDirty();
    uint64_t start = 0;
    if (append) {
        const int64_t size = FileSizeOf(path);
        start = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    LineWriter writer(start);
    document.Write(writer);
    const bool ok = append ? AppendToFile(path, writer.Bytes(), 0600)
                           : ReplaceFileAtomically(path, writer.Bytes(), 0600);
    if (!ok) {
        // Keep the changes pending so that the next save tries again.
        document.SetDirty();
    }
    return ok;
}

bool SplitEntry(std::string_view line, std::string_view& key, std::string_view& value) {
    return SplitEntryView(line, key, value);
}

bool SplitEntry(WStringView line, WStringView& key, WStringView& value) {
    return SplitEntryView(line, key, value);
}

}  // namespace zavrik
