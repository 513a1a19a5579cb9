/*
 * Decodes user details and directory results into key and text pairs, and builds the directory
 * query. DecodeDetailsRecord walks a fixed table chosen by subtype and lets ReadField consume what
 * each entry describes, while DecodeDirectoryRecord follows the type codes found in the data. Both
 * gather pairs in a local list and append them to the caller's only once the whole record has been
 * read. A failed decode can still leave the reader part of the way through the record.
 */
#include "icq/DetailsCodec.h"

#include <span>
#include <string_view>

#include "core/Format.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

constexpr uint16_t kStringFemale = 67;
constexpr uint16_t kStringMale = 66;
constexpr uint8_t kResultSuccess = 10;

enum class Field : uint8_t { String, Skip, Sex, TimeZone, Age, Year, Month, Day };

// One step of a record's layout. The steps stand in wire order and the data carries no field
// codes, so a missing or wrongly sized step would misread the fields after it.
struct FieldLayout {
    Field kind;
    const char16_t* key;  // String only
    uint8_t bytes;        // Skip only
};

constexpr FieldLayout S(const char16_t* key) {
    return {Field::String, key, 0};
}
constexpr FieldLayout Skip(uint8_t n) {
    return {Field::Skip, nullptr, n};
}
// For kinds whose key and width are fixed in ReadField.
constexpr FieldLayout C(Field kind) {
    return {kind, nullptr, 0};
}

constexpr FieldLayout kShort[] = {S(u"name"), S(u"firstName"), S(u"lastName"), S(u"mail"),
                                  Skip(1),    Skip(1),         C(Field::Sex)};
constexpr FieldLayout kMain[] = {
    S(u"name"),         S(u"firstName"), S(u"lastName"), S(u"mail"),   S(u"city"),    S(u"state"),
    S(u"phone"),        S(u"fax"),       S(u"address"),  S(u"mobile"), S(u"zipcode"), Skip(2),
    C(Field::TimeZone), Skip(1),         Skip(1),        Skip(1),      Skip(1)};
// "wCompapny" is the key the rest of the program (and stored caches) know the company by.
constexpr FieldLayout kWork[] = {S(u"wCity"),     S(u"wPhone"), S(u"wFax"),      S(u"wAddress"),
                                 S(u"wZip"),      Skip(2),      S(u"wCompapny"), S(u"wDep"),
                                 S(u"wPosition"), Skip(2),      S(u"wHomepage")};
// Age and Year take two bytes each, Sex, Month, Day and TimeZone one.
constexpr FieldLayout kMore[] = {C(Field::Age),   C(Field::Sex),     S(u"homepage"), C(Field::Year),
                                 C(Field::Month), C(Field::Day),     Skip(1),        Skip(1),
                                 Skip(1),         Skip(2),           S(u"oCity"),    S(u"oState"),
                                 Skip(2),         C(Field::TimeZone)};
constexpr FieldLayout kNotes[] = {S(u"note")};

// An empty span marks a subtype without a table; HasDetailsTable and DecodeDetailsRecord both rely
// on that.
std::span<const FieldLayout> Table(uint16_t subtype) {
    switch (subtype) {
        case kDetailsShort:
            return kShort;
        case kDetailsMain:
            return kMain;
        case kDetailsWork:
            return kWork;
        case kDetailsMore:
            return kMore;
        case kDetailsNotes:
            return kNotes;
        default:
            return {};
    }
}

// False means the field could not be read. A value that is absent or has no text still returns
// true and merely adds no pair, so the record goes on.
bool ReadField(const FieldLayout& field, PacketReader& reader, DetailsPairs& out) {
    uint8_t byte = 0;
    uint16_t word = 0;
    switch (field.kind) {
        case Field::String: {
            AString text;
            if (!reader.ReadString16(text, true)) {
                return false;
            }
            // Added even when the text is empty, unlike directory values, which go through Store.
            out.emplace_back(field.key, Utf8ToWide(text));
            return true;
        }
        case Field::Skip:
            return reader.Skip(field.bytes);
        case Field::Sex:
        case Field::TimeZone:
        case Field::Month:
        case Field::Day: {
            if (!reader.ReadU8(byte)) {
                return false;
            }
            // Zero means no value. The byte is already consumed, so the next field still starts in
            // the right place.
            if (byte == 0) {
                return true;
            }
            if (field.kind == Field::Sex) {
                const WString text = SexText(byte);
                if (!text.empty()) {
                    out.emplace_back(u"sex", text);
                }
            } else if (field.kind == Field::TimeZone) {
                out.emplace_back(u"GMT", TimeZoneText(byte));
            } else {
                // The width of 2 pads with a space: month 5 is stored as " 5".
                out.emplace_back(field.kind == Field::Month ? u"month" : u"day",
                                 Format(u"%2d", static_cast<int>(byte)));
            }
            return true;
        }
        case Field::Age:
        case Field::Year:
            // Low byte first: C2 07 is 0x07C2, the year 1986.
            if (!reader.ReadU16Le(word)) {
                return false;
            }
            if (word != 0) {
                out.emplace_back(
                    field.kind == Field::Age ? u"age" : u"year",
                    Format(field.kind == Field::Age ? u"%d" : u"%4d", static_cast<int>(word)));
            }
            return true;
    }
    return false;
}

// A directory record's string values (big-endian u16 length).
bool ReadValue(PacketReader& reader, AString& out) {
    return reader.ReadString16(out);
}

// Null tells the caller to step over the value by its own length. The three name codes are the
// ones DirectoryQuery sends.
const char16_t* DirectoryKey(uint16_t type) {
    switch (type) {
        case 0x006A:
            return u"name";
        case 0x0066:
            return u"firstName";
        case 0x0067:
            return u"lastName";
        case 0x006B:
            return u"web";
        case 0x006E:
            return u"city";
        case 0x008C:
            return u"country";
        case 0x006F:
            return u"note";
        case 0x07D6:
            return u"mail";
        case 0x0808:
            return u"mobile";
        default:
            return nullptr;
    }
}

void Store(DetailsPairs& out, const char16_t* key, const AString& value) {
    if (!value.empty()) {
        out.emplace_back(key, Utf8ToWide(value));
    }
}

// Reads the list nested under type 0x0069. The item count drives the loop, and the length in front
// of it is only stepped over. Pairs stored before a failure stay in the list passed in, which is
// why the caller hands over its local one.
bool ReadLocationList(PacketReader& reader, DetailsPairs& out) {
    uint16_t length = 0;
    uint16_t count = 0;
    if (!reader.ReadU16(length) || !reader.ReadU16(count)) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t type = 0;
        if (!reader.ReadU16(type)) {
            return false;
        }
        if (type == 0x006E || type == 0x008C) {
            AString value;
            if (!ReadValue(reader, value)) {
                return false;
            }
            Store(out, type == 0x006E ? u"city" : u"country", value);
            continue;
        }
        uint16_t skip = 0;
        if (!reader.ReadU16(skip) || !reader.Skip(skip)) {
            return false;
        }
    }
    return true;
}

// Writes eight fixed bytes, the code, ten fixed bytes, then the text behind its 16-bit length. A
// three-letter first name takes 8 + 2 + 10 + 2 + 3 = 25 bytes.
void AppendNameEntry(PacketBuilder& value, uint16_t code, std::string_view text) {
    static constexpr uint8_t kHead[] = {0x00, 0x03, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00};
    static constexpr uint8_t kMiddle[] = {0x00, 0x02, 0x00, 0x04, 0x00,
                                          0x00, 0x00, 0x01, 0x00, 0x03};
    value.Append(kHead, sizeof kHead);
    value.AppendU16(code);
    value.Append(kMiddle, sizeof kMiddle);
    value.AppendU16(static_cast<uint16_t>(text.size()));
    value.Append(text);
}

// A missing field reads the same as an empty one, so DirectoryQuery needs to test only for empty.
AString FieldText(const SearchFields& fields, std::u16string_view key) {
    const WString* value = fields.Find(WString(key));
    return value == nullptr ? AString() : WideToUtf8(*value);
}

}  // namespace

bool HasDetailsTable(uint16_t subtype) {
    return !Table(subtype).empty();
}

// None of these subtypes has a field table, so DecodeDetailsRecord returns false for them; test
// for the end of the details separately.
bool EndsFullDetails(uint16_t subtype) {
    return subtype == 0x00EB || subtype == 0x00F0 || subtype == 0x00FA || subtype == 0x010E;
}

WString SexText(uint8_t value) {
    if (value == 1) {
        return GetString(kStringFemale);
    }
    if (value == 2) {
        return GetString(kStringMale);
    }
    return {};
}

// The byte is taken as signed and its sign turned, so that east is positive: 0xFA is -6, which
// gives 3 hours, and 4 gives -2. Zero counts as not set and yields an empty text.
WString TimeZoneText(uint8_t value) {
    if (value == 0) {
        return {};
    }
    // The service counts half hours west of Greenwich.
    const double hours = -static_cast<int8_t>(value) * 0.5;
    return Format(u"%f", hours);
}

bool DecodeDetailsRecord(uint16_t subtype, PacketReader& reader, DetailsPairs& out) {
    const std::span<const FieldLayout> table = Table(subtype);
    uint8_t result = 0;
    // The table is checked first, so an unknown subtype leaves the reader where it was.
    if (table.empty() || !reader.ReadU8(result) || result != kResultSuccess) {
        return false;
    }
    DetailsPairs pairs;
    for (const FieldLayout& field : table) {
        if (!ReadField(field, reader, pairs)) {
            return false;
        }
    }
    out.insert(out.end(), pairs.begin(), pairs.end());
    return true;
}

// A first or last name selects a name search, which can include the nick but leaves out the uin
// and mail. Otherwise the uin, nick and mail that are filled in each get a block of their own.
PacketBuilder DirectoryQuery(const SearchFields& fields) {
    const AString uin = FieldText(fields, u"uin");
    const AString nick = FieldText(fields, u"name");
    const AString first = FieldText(fields, u"firstName");
    const AString last = FieldText(fields, u"lastName");
    const AString mail = FieldText(fields, u"mail");

    PacketBuilder payload;
    // The length of the language tag that follows; change the two together.
    payload.AppendU16(5);
    payload.Append("ru-RU");
    payload.AppendU32(0);
    payload.AppendTlv(0x0001, 0, nullptr);
    payload.AppendTlv(0x0002, 0, nullptr);
    payload.AppendU16(1);
    payload.AppendU16(1);
    bool trailing = false;
    if (!first.empty() || !last.empty()) {
        PacketBuilder names;
        if (!nick.empty()) {
            AppendNameEntry(names, 0x006A, nick);
        }
        if (!first.empty()) {
            AppendNameEntry(names, 0x0066, first);
        }
        if (!last.empty()) {
            AppendNameEntry(names, 0x0067, last);
        }
        payload.AppendTlv(0x0065, names);
    } else {
        if (!uin.empty()) {
            PacketBuilder inner;
            inner.AppendTlv(0x0001, uin);
            payload.AppendTlv(0x00D1, inner);
            // A uin or mail search needs the closing block added at the end; a nick alone does not
            // set it.
            trailing = true;
        }
        if (!nick.empty()) {
            payload.AppendTlv(0x00D0, nick);
        }
        if (!mail.empty()) {
            payload.AppendTlv(0x00D2, mail);
            trailing = true;
        }
    }
    payload.AppendU32(0);
    payload.AppendU32(0);
    payload.AppendU32(20);
    if (trailing) {
        payload.AppendTlvU32(0x0001, 1);
    }
    return payload;
}

// The uin is read straight into the caller's string, so it may have changed even when the result
// is false; out has not.
bool DecodeDirectoryRecord(PacketReader& reader, AString& uin, DetailsPairs& out) {
    uint16_t count = 0;
    if (!reader.ReadString16(uin) || !reader.Skip(8) || !reader.ReadU16(count)) {
        return false;
    }
    DetailsPairs pairs;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t type = 0;
        if (!reader.ReadU16(type)) {
            return false;
        }
        if (type == 0x0069) {
            if (!ReadLocationList(reader, pairs)) {
                return false;
            }
            continue;
        }
        if (const char16_t* key = DirectoryKey(type)) {
            AString value;
            if (!ReadValue(reader, value)) {
                return false;
            }
            Store(pairs, key, value);
            continue;
        }
        // Types without a key are passed over by their length, so an unfamiliar one does not spoil
        // the record.
        uint16_t skip = 0;
        if (!reader.ReadU16(skip) || !reader.Skip(skip)) {
            return false;
        }
    }
    // These four closing bytes belong to the record; if they are missing, the pairs already read
    // are dropped too.
    if (!reader.Skip(4)) {
        return false;
    }
    out.insert(out.end(), pairs.begin(), pairs.end());
    return true;
}

}  // namespace zavrik
