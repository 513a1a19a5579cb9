/*
 * Writes and reads a block made of a length-prefixed header, a fixed trailer and data under two
 * lengths, and builds and parses the XML carried as that data. ReadXtrazHeader must run before
 * ReadXtrazData, since each goes on from where the reader stands. An answer is nested XML: the
 * inner document travels escaped as the text of RES, so ParseXtrazAnswer parses twice.
 */
#include "icq/Xtraz.h"

#include <string>

#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

namespace zavrik {
namespace {

constexpr size_t kTrailerLength = 15;

void AppendTrailer(PacketBuilder& out) {
    // The bytes not listed are zero, as the array is longer than its initialiser.
    static constexpr uint8_t kTrailer[kTrailerLength] = {0x00, 0x00, 0x01, 0x00};
    out.Append(kTrailer, sizeof kTrailer);
}

// The first text of the element at the end of `path`; null when any step is missing.
XmlSpan TextAt(XmlRef ref, std::initializer_list<std::string_view> path) {
    for (std::string_view name : path) {
        ref = ChildByName(ref, name);
        if (IsNull(ref)) {
            return {};
        }
    }
    return FirstText(ref);
}

}  // namespace

void AppendXtrazBlock(PacketBuilder& out, const XtrazHeader& header, std::string_view data) {
    // Counts everything from the id to the end of the trailer. With the 42-character
    // kXtrazNotifyName that is 16 + 2 + 4 + 42 + 15 = 79.
    out.AppendU16Le(
        static_cast<uint16_t>(header.id.size() + 2 + 4 + header.name.size() + kTrailerLength));
    out.Append(header.id.data(), header.id.size());
    out.AppendU16Le(header.function);
    out.AppendU32Le(static_cast<uint32_t>(header.name.size()));
    out.Append(header.name);
    AppendTrailer(out);
    // The first length also covers the second length field: 100 bytes of data give 104, then 100.
    out.AppendU32Le(static_cast<uint32_t>(data.size() + 4));
    out.AppendU32Le(static_cast<uint32_t>(data.size()));
    out.Append(data);
}

bool ReadXtrazHeader(PacketReader& reader, XtrazHeader& header) {
    uint16_t length = 0;
    // Each read runs only if the one before it succeeded, so `header` may be partly filled when
    // the result is false.
    return reader.ReadU16Le(length) && reader.Read(header.id.data(), header.id.size()) &&
           reader.ReadU16Le(header.function) && reader.ReadString32(header.name, true);
}

bool ReadXtrazData(PacketReader& reader, AString& data) {
    uint32_t total = 0;
    return reader.Skip(kTrailerLength) && reader.ReadU32Le(total) &&
           reader.ReadString32(data, true);
}

AString XtrazQuestion(std::string_view uin) {
    // The inner elements are spelled already escaped, because they travel as text inside QUERY and
    // NOTIFY.
    AString text =
        "<N><QUERY>&lt;Q&gt;&lt;PluginID&gt;srvMng&lt;/PluginID&gt;&lt;/Q&gt;</QUERY><NOTIFY>&lt;"
        "srv&gt;&lt;id&gt;cAwaySrv&lt;/id&gt;&lt;req&gt;&lt;id&gt;AwayStat&lt;/id&gt;&lt;trans&"
        "gt;1&lt;/trans&gt;&lt;senderId&gt;";
    text += uin;
    text += "&lt;/senderId&gt;&lt;/req&gt;&lt;/srv&gt;</NOTIFY></N>";
    return text;
}

AString XtrazAnswer(std::string_view uin, int index, std::string_view title,
                    std::string_view description) {
    AString inner =
        "<ret event='OnRemoteNotification'><srv><id>cAwaySrv</id><val "
        "srv_id='cAwaySrv'><Root><CASXtraSetAwayMessage></CASXtraSetAwayMessage><uin>";
    inner += uin;
    inner += "</uin><index>";
    inner += std::to_string(index);
    // The texts are escaped on their own too, so that a "<" or "&" in them keeps the inner
    // document well-formed once the outer escaping is undone.
    AString text(title);
    XmlEscape(text);
    inner += "</index><title>";
    inner += text;
    text.assign(description);
    XmlEscape(text);
    inner += "</title><desc>";
    inner += text;
    inner += "</desc></Root></val></srv></ret>";
    // Makes the whole inner document plain text for RES. Title and description have now been
    // escaped twice, so a reader has to unescape them twice.
    XmlEscape(inner);
    return WideToUtf8(FromAnsi("<NR><RES>" + inner + "</RES></NR>"));
}

bool ParseXtrazAnswer(std::string_view data, AString& uin, WString& texts) {
    XmlDocument outer;
    Parse(outer, data);
    const XmlSpan result = TextAt(Root(outer), {"NR", "RES"});
    if (IsNull(result)) {
        return false;
    }
    AString inner(result.View());
    XmlUnescape(inner);
    XmlDocument document;
    Parse(document, inner);
    XmlRef root = Root(document);
    for (std::string_view name : {"ret", "srv", "val", "Root"}) {
        root = ChildByName(root, name);
        if (IsNull(root)) {
            return false;
        }
    }
    if (IsNull(ChildByName(root, "index"))) {
        return false;
    }
    const AString sender(TextAt(root, {"uin"}).View());
    if (sender.empty()) {
        return false;
    }
    // The outputs are written only from here on; a false result leaves both as they were.
    uin = sender;
    AString title(TextAt(root, {"title"}).View());
    AString description(TextAt(root, {"desc"}).View());
    // The second unescape, which undoes the separate escaping of the two texts in XtrazAnswer.
    XmlUnescape(title);
    XmlUnescape(description);
    texts = Utf8ToWide(title) + u"\t" + Utf8ToWide(description);
    return true;
}

}  // namespace zavrik
