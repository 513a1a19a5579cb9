// The details field tables with their conversions, and the directory query and result
// records byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/DetailsCodec.h"

namespace zavrik {
namespace {

// Builds expected and input records by hand, apart from the production builder, so an encoding
// mistake there can't cancel itself out. The appending methods return the object for chaining.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return Raw({v}); }
    Bytes& U16Le(uint16_t v) { return Raw({uint8_t(v), uint8_t(v >> 8)}); }
    Bytes& U16(uint16_t v) { return Raw({uint8_t(v >> 8), uint8_t(v)}); }
    // The length is little-endian and counts the closing NUL: "Vasya" becomes 06 00, five letters,
    // 00, and an empty string still takes three bytes. Cyrillic text counts in bytes, not letters.
    Bytes& StrLe(std::string_view s) {
        U16Le(static_cast<uint16_t>(s.size() + 1));
        data_.insert(data_.end(), s.begin(), s.end());
        return U8(0);
    }
    // The directory form differs from StrLe in both respects: the length is big-endian, and there
    // is no NUL to count or write.
    Bytes& Str(std::string_view s) {
        U16(static_cast<uint16_t>(s.size()));
        data_.insert(data_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Raw(std::initializer_list<uint8_t> bytes) {
        data_.insert(data_.end(), bytes);
        return *this;
    }
    Bytes& Zeros(size_t n) {
        data_.insert(data_.end(), n, 0);
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

DetailsPairs Decode(uint16_t subtype, const Bytes& bytes, bool* ok = nullptr) {
    PacketReader reader(bytes.Data().data(), bytes.Data().size());
    DetailsPairs pairs;
    const bool decoded = DecodeDetailsRecord(subtype, reader, pairs);
    if (ok != nullptr) {
        *ok = decoded;
    }
    return pairs;
}

WString Value(const DetailsPairs& pairs, std::u16string_view key) {
    for (const auto& [k, v] : pairs) {
        if (k == key) {
            return v;
        }
    }
    return u"<none>";
}

TEST(DetailsCodecTest, ShortRecordReadsItsStringsAndSex) {
    Bytes bytes;
    bytes.U8(10).StrLe("Vasya").StrLe("Василий").StrLe("").StrLe("v@example.org");
    // The sex is the third byte after the strings. The empty last name above is still stored as a
    // pair, unlike the zero values in the next test.
    bytes.U8(0).U8(0).U8(2);
    bool ok = false;
    const DetailsPairs pairs = Decode(kDetailsShort, bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Value(pairs, u"name"), u"Vasya");
    EXPECT_EQ(Value(pairs, u"firstName"), u"Василий");
    EXPECT_EQ(Value(pairs, u"lastName"), u"");
    EXPECT_EQ(Value(pairs, u"mail"), u"v@example.org");
    EXPECT_EQ(Value(pairs, u"sex"), u"Мужчина");
}

TEST(DetailsCodecTest, ConversionsStoreOnlyNonZeroValues) {
    // The same raw byte is tried in two places, as the zone of a main record and as the sex of a
    // short one. The zone is a signed count of half hours west, so 0x03 gives -1.5; as a sex, 3
    // matches neither known value and stores nothing.
    struct Case {
        uint8_t raw;
        std::u16string sex;
        std::u16string gmt;
    } cases[] = {
        {0x00, u"<none>", u"<none>"}, {0x01, u"Женщина", u"-0.5"}, {0x02, u"Мужчина", u"-1.0"},
        {0x03, u"<none>", u"-1.5"},   {0xFA, u"<none>", u"3.0"},  // -6 half hours west: GMT+3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.raw));
        Bytes main;
        main.U8(10);
        // The main record has eleven strings before its numeric part; one more or fewer would
        // shift the zone byte.
        for (int i = 0; i < 11; ++i) {
            main.StrLe("");
        }
        main.Zeros(2).U8(c.raw).Zeros(4);
        bool ok = false;
        EXPECT_EQ(Value(Decode(kDetailsMain, main, &ok), u"GMT"), c.gmt);
        EXPECT_TRUE(ok);

        Bytes shortRecord;
        shortRecord.U8(10).StrLe("").StrLe("").StrLe("").StrLe("").Zeros(2).U8(c.raw);
        EXPECT_EQ(Value(Decode(kDetailsShort, shortRecord), u"sex"), c.sex);
    }
}

TEST(DetailsCodecTest, MoreRecordReadsAgeBirthdayAndOrigin) {
    Bytes bytes;
    bytes.U8(10).U16Le(33).U8(1).StrLe("http://example.org");
    // Month and day are padded to two digits, so 5 comes out as "05", while the year is a
    // little-endian word.
    bytes.U16Le(1980).U8(5).U8(7).Zeros(3).Zeros(2);
    bytes.StrLe("Тула").StrLe("").Zeros(2).U8(0);
    bool ok = false;
    const DetailsPairs pairs = Decode(kDetailsMore, bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Value(pairs, u"age"), u"33");
    EXPECT_EQ(Value(pairs, u"sex"), u"Женщина");
    EXPECT_EQ(Value(pairs, u"homepage"), u"http://example.org");
    EXPECT_EQ(Value(pairs, u"year"), u"1980");
    EXPECT_EQ(Value(pairs, u"month"), u"05");
    EXPECT_EQ(Value(pairs, u"day"), u"07");
    EXPECT_EQ(Value(pairs, u"oCity"), u"Тула");
    EXPECT_EQ(Value(pairs, u"GMT"), u"<none>");
}

TEST(DetailsCodecTest, WorkAndNotesRecordsUseTheirKeys) {
    Bytes work;
    // The digits number the strings after the city, so a table shifted by one field would show up
    // as another digit under wZip.
    work.U8(10).StrLe("Москва").StrLe("1").StrLe("2").StrLe("3").StrLe("4").Zeros(2);
    work.StrLe("ООО").StrLe("dep").StrLe("boss").Zeros(2).StrLe("w.example");
    const DetailsPairs pairs = Decode(kDetailsWork, work);
    EXPECT_EQ(Value(pairs, u"wCity"), u"Москва");
    EXPECT_EQ(Value(pairs, u"wZip"), u"4");
    EXPECT_EQ(Value(pairs, u"wCompapny"), u"ООО");
    EXPECT_EQ(Value(pairs, u"wPosition"), u"boss");
    EXPECT_EQ(Value(pairs, u"wHomepage"), u"w.example");

    Bytes notes;
    notes.U8(10).StrLe("about me");
    EXPECT_EQ(Value(Decode(kDetailsNotes, notes), u"note"), u"about me");
}

TEST(DetailsCodecTest, BadResultOrShortRecordYieldsNothing) {
    Bytes good;
    good.U8(10).StrLe("a").StrLe("b").StrLe("c").StrLe("d").Zeros(2).U8(2);
    // The record is 20 bytes long: the result byte, four strings of four bytes, and three more.
    // The cuts run from 0 to 19, and even one that loses just the last byte must not leave the
    // strings already read in pairs.
    const std::vector<uint8_t>& all = good.Data();
    // Every cut of the record fails, as does a result other than 10.
    for (size_t cut = 0; cut < all.size(); ++cut) {
        PacketReader reader(all.data(), cut);
        DetailsPairs pairs;
        EXPECT_FALSE(DecodeDetailsRecord(kDetailsShort, reader, pairs)) << cut;
        EXPECT_TRUE(pairs.empty());
    }
    std::vector<uint8_t> failed = all;
    failed[0] = 0x32;
    PacketReader reader(failed.data(), failed.size());
    DetailsPairs pairs;
    EXPECT_FALSE(DecodeDetailsRecord(kDetailsShort, reader, pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_FALSE(HasDetailsTable(0x00EB));
    EXPECT_TRUE(EndsFullDetails(0x00FA));
}

// Copies the payload out, because the builder it points into ends with this function.
std::vector<uint8_t> Query(std::initializer_list<std::pair<std::u16string, std::u16string>> in) {
    SearchFields fields;
    for (const auto& [key, value] : in) {
        fields.Set(key, value);
    }
    const PacketBuilder payload = DirectoryQuery(fields);
    return {payload.Data(), payload.Data() + payload.Length()};
}

// Each expected query starts with these 23 bytes, whatever the criteria, so the cases below spell
// out just what follows them.
Bytes QueryHead() {
    Bytes head;
    head.U16(5).Raw({'r', 'u', '-', 'R', 'U'}).Zeros(4);
    head.U16(1).U16(0).U16(2).U16(0).U16(1).U16(1);
    return head;
}

// One name criterion, where the code tells which name it is and the bytes around it are fixed.
// With "nick" it takes 26 bytes: 8, 2 for the code, 10, 2 for the length and 4 for the text.
void NameEntry(Bytes& out, uint16_t code, std::string_view text) {
    out.Raw({0, 3, 0, 1, 0, 4, 0, 0}).U16(code).Raw({0, 2, 0, 4, 0, 0, 0, 1, 0, 3}).Str(text);
}

TEST(DetailsCodecTest, DirectoryQueryCriteriaForms) {
    {
        SCOPED_TRACE("mail only");
        Bytes expected = QueryHead();
        expected.U16(0x00D2).Str("a@b.c").Zeros(8).Raw({0, 0, 0, 20});
        expected.U16(0x0001).U16(4).Raw({0, 0, 0, 1});
        // The empty uin has to be ignored, or the query would gain a uin criterion and lose the
        // match with the mail form.
        EXPECT_EQ(Query({{u"mail", u"a@b.c"}, {u"uin", u""}}), expected.Data());
    }
    {
        SCOPED_TRACE("uin and nickname");
        Bytes expected = QueryHead();
        // The length 10 covers an inner entry: 2 bytes of code, 2 of length and the 6 digits.
        expected.U16(0x00D1).U16(10).U16(0x0001).Str("123456");
        expected.U16(0x00D0).Str("Вася").Zeros(8).Raw({0, 0, 0, 20});
        expected.U16(0x0001).U16(4).Raw({0, 0, 0, 1});
        EXPECT_EQ(Query({{u"uin", u"123456"}, {u"name", u"Вася"}}), expected.Data());
    }
    {
        SCOPED_TRACE("nickname only: no trailing TLV");
        Bytes expected = QueryHead();
        expected.U16(0x00D0).Str("nick").Zeros(8).Raw({0, 0, 0, 20});
        EXPECT_EQ(Query({{u"name", u"nick"}}), expected.Data());
    }
    {
        SCOPED_TRACE("nickname and last name: the name form wins over the mail");
        // A last name moves the nickname from its plain 0x00D0 form into the same wrapper. The
        // entries take 26 and 34 bytes, so the outer length is 60. The mail leaves no trace, and
        // the closing TLV is absent as well.
        Bytes names;
        NameEntry(names, 0x006A, "nick");
        NameEntry(names, 0x0067, "Петров");
        Bytes expected = QueryHead();
        expected.U16(0x0065).U16(static_cast<uint16_t>(names.Data().size()));
        for (uint8_t b : names.Data()) {
            expected.U8(b);
        }
        expected.Zeros(8).Raw({0, 0, 0, 20});
        EXPECT_EQ(Query({{u"name", u"nick"}, {u"lastName", u"Петров"}, {u"mail", u"x@y"}}),
                  expected.Data());
    }
}

TEST(DetailsCodecTest, DirectoryRecordKeepsKnownNonEmptyValues) {
    Bytes record;
    // The count of 5 covers the top-level fields alone, empty and unknown ones included, since
    // each must be stepped over to reach the next.
    record.Str("654321").Zeros(8).U16(5);
    record.U16(0x006A).Str("Вася");
    record.U16(0x0066).Str("");         // empty: not stored
    record.U16(0x1234).Str("skipped");  // unknown: skipped
    // This field is a group with its own count of 2. The city inside is lifted into the flat
    // result, and the unknown 0x0099 is passed over without ending the group.
    record.U16(0x0069).U16(0).U16(2).U16(0x006E).Str("Тула").U16(0x0099).Str("x");
    record.U16(0x07D6).Str("v@example.org");
    record.Zeros(4);
    PacketReader reader(record.Data().data(), record.Data().size());
    AString uin;
    DetailsPairs pairs;
    ASSERT_TRUE(DecodeDirectoryRecord(reader, uin, pairs));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(uin, "654321");
    const DetailsPairs expected = {
        {u"name", u"Вася"}, {u"city", u"Тула"}, {u"mail", u"v@example.org"}};
    EXPECT_EQ(pairs, expected);

    // The missing byte belongs to the trailing zeros, after the last field has been read. The
    // record still fails as a whole, and no pairs get out.
    PacketReader cut(record.Data().data(), record.Data().size() - 1);
    DetailsPairs none;
    EXPECT_FALSE(DecodeDirectoryRecord(cut, uin, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace zavrik
