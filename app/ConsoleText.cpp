#include "app/ConsoleText.h"

namespace zavrik {

AString UnescapeConsoleText(std::string_view text) {
    AString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'n') {
                out += "\r\n";
                ++i;
                continue;
            }
            if (text[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

AString EscapeConsoleText(std::string_view text) {
    AString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string_view> SplitConsoleFields(std::string_view line, size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() < count && !line.empty()) {
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            fields.push_back(line);
            return fields;
        }
        fields.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    if (fields.size() == count) {
        fields.push_back(line);
    }
    return fields;
}

}  // namespace zavrik
