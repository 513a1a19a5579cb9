/*
 * Checks the parts of signing on that need no connection, from the stored password and server list
 * to the frame sent and the reply read back. Most tests run a table of inputs through one function
 * and name the failing row. The password tests join up: PasswordBytes turns the stored text into
 * Windows-1251 bytes, and Md5LoginHash expects its password in that form. The packet tests work on
 * raw bytes, so they also pin byte order and lengths. No fixture is shared, and the tests do not
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Strings.h"
#include "icq/LoginCredentials.h"
#include "icq/LoginErrors.h"
#include "icq/LoginPackets.h"
#include "icq/Md5.h"

namespace zavrik {
namespace {

// Writes the high half of each byte first, in lower case like the expected texts: 0xD4 becomes
// "d4".
std::string Hex(const Md5Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TEST(LoginTest, Md5MatchesTheRfcVectors) {
    // The empty input hashes padding alone, and the last one, at 80 bytes, is longer than a
    // 64-byte block.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : vectors) {
        EXPECT_EQ(Hex(Md5::Of(input)), expected) << input;
    }
    // Fed in pieces across block boundaries, the digest is the same.
    Md5 pieces;
    const std::string text(200, 'q');
    // The pieces are 63, 70 and 67 bytes. The first stops one byte short of a block, the second
    // ends 5 bytes into the third block, and the last brings the total to 200.
    pieces.Update(text.substr(0, 63));
    pieces.Update(text.substr(63, 70));
    pieces.Update(text.substr(133));
    EXPECT_EQ(pieces.Finish(), Md5::Of(text));
}

TEST(LoginTest, HashReadsThePasswordAsWindows1251) {
    // "пароль" in Windows-1251 is hashed as its UTF-8 form.
    const std::string cp1251 = "\xEF\xE0\xF0\xEE\xEB\xFC";
    const std::string utf8 = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
    // The expected value is built by hand as MD5 of the key, the password's own MD5 and the fixed
    // client text, in that order. The inner digest goes in as 16 raw bytes, not as hex digits.
    Md5 expected;
    expected.Update("key");
    const Md5Digest inner = Md5::Of(utf8);
    expected.Update(inner.data(), inner.size());
    expected.Update("AOL Instant Messenger (SM)");
    EXPECT_EQ(Md5LoginHash("key", cp1251), expected.Finish());
}

TEST(LoginTest, HexPasswordsDecodeInPairs) {
    // Values holding a zero byte are given with a length, since a bare literal would end at it. A
    // bad digit ends the decoding with its own pair: "4x42" gives 0x40 and the 42 is not read.
    // Text without the prefix is converted to Windows-1251 instead.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"plain", "plain"},
        {u"hex:41424a", "ABJ"},
        {u"hex:00ff", std::string("\x00\xff", 2)},
        {u"hex:414", "A@"},                      // odd digit: high half, low half 0
        {u"hex:41z142", std::string("A\0", 2)},  // "z" counts as 0 twice and ends it
        {u"hex:4x42", std::string("\x40", 1)},
        {u"hex:", ""},
        {u"HEX:41", "HEX:41"},  // the prefix is exact
        {u"\u043f\u0430\u0440\u043e\u043b\u044c", "\xEF\xE0\xF0\xEE\xEB\xFC"},
    };
    for (const auto& [stored, bytes] : cases) {
        EXPECT_EQ(PasswordBytes(stored), bytes) << WideToUtf8(stored);
    }
}

TEST(LoginTest, UinLosesOnlyAnExactIcqPrefix) {
    EXPECT_EQ(UinFromIdentity(u"ICQ://123456"), "123456");
    EXPECT_EQ(UinFromIdentity(u"123456"), "123456");
    // The comparison is case-sensitive, so this text comes back whole.
    EXPECT_EQ(UinFromIdentity(u"icq://123456"), "icq://123456");
}

TEST(LoginTest, ServerChoiceRotatesThroughTheList) {
    struct Case {
        std::u16string list;
        int32_t current;
        bool rotate;
        std::string host;
        int32_t index;
    };
    // The index is first raised by one if rotation is asked for, then wrapped by the number of
    // entries. "a;b;" has three, so 2 goes to 3 and wraps to 0. For -3 the C++ remainder by 2
    // would be -1, which is no valid index; the expected answer is entry 0.
    const Case cases[] = {
        {u"a;b", 5, true, "a", 0},  // 6 mod 2
        {u"a;b", 0, false, "a", 0},
        {u"a;b;", 1, true, "", 2},  // the empty last entry fails the connect
        {u"a;b;", 2, true, "a", 0},
        {u"only:5191", 7, false, "only:5191", 0},
        {u"a;b", -3, false, "a", 0},
    };
    for (const Case& c : cases) {
        const LoginServerChoice choice = ChooseLoginServer(c.list, c.current, c.rotate);
        EXPECT_EQ(choice.host, c.host) << WideToUtf8(c.list) << " " << c.current;
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.rotated, c.rotate);
    }
}

TEST(LoginTest, ErrorTableHasItsTextsAndFinalCodes) {
    std::vector<uint16_t> finals;
    int rows = 0;
    // The range runs past the last known code, so gaps and the end of the table are covered too;
    // an unknown code gives a null pointer.
    for (uint16_t code = 0; code < 40; ++code) {
        if (const LoginError* error = FindLoginError(code)) {
            ++rows;
            EXPECT_FALSE(GetString(error->stringId).empty()) << code;
            if (error->final) {
                finals.push_back(code);
            }
        }
    }
    EXPECT_EQ(rows, 32);
    // The loop goes upwards, so the final codes are collected in ascending order and can be
    // compared as a list.
    EXPECT_EQ(finals, (std::vector<uint16_t>{1, 4, 5, 7, 8, 9, 27, 28}));
    EXPECT_EQ(GetString(FindLoginError(5)->stringId), u"Неверно введен UIN или пароль");
    EXPECT_EQ(GetString(FindLoginError(1)->stringId), u"Неверный логин или пароль");
    EXPECT_EQ(FindLoginError(31), nullptr);
    EXPECT_EQ(FindLoginError(34)->stringId, 61031);
}

TEST(LoginTest, RoastedFrameSendsEightPasswordBytesAndZeroMinorVersion) {
    const PacketBuilder frame = RoastedSignOnFrame("123456", "0123456789");
    const std::vector<uint8_t> bytes(frame.Data(), frame.Data() + frame.Length());
    std::map<uint16_t, std::string> tlvs;
    // The TLV list starts after the first four bytes. Each entry is a two-byte type, a two-byte
    // length, both big-endian, and the data.
    size_t offset = 4;
    while (offset + 4 <= bytes.size()) {
        const uint16_t type = static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
        const uint16_t length = static_cast<uint16_t>(bytes[offset + 2] << 8 | bytes[offset + 3]);
        tlvs[type] = std::string(bytes.begin() + static_cast<long>(offset + 4),
                                 bytes.begin() + static_cast<long>(offset + 4 + length));
        offset += 4 + length;
    }
    // Ending exactly on the last byte shows that the lengths add up, with no stray bytes behind
    // the list.
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(tlvs[0x0001], "123456");
    // The ten-character password is cut to eight. This must stop the test on failure, because the
    // next line reads the first byte.
    ASSERT_EQ(tlvs[0x0002].size(), 8u);
    // '0' is 0x30, and 0x30 ^ 0xF3 is 0xC3. The cast matters where char is signed: the byte would
    // compare as -61 instead of 195.
    EXPECT_EQ(static_cast<uint8_t>(tlvs[0x0002][0]), '0' ^ 0xF3);
    EXPECT_EQ(tlvs[0x0019], std::string("\x00\x00", 2));
    EXPECT_EQ(tlvs[0x0003], "ICQ Client");
    EXPECT_EQ(tlvs[0x0014], std::string("\x00\x00\x75\x38", 4));
    // A map keeps one entry per type, so this counts distinct types.
    EXPECT_EQ(tlvs.size(), 16u);  // UIN, password and the fourteen identification TLVs
}

TEST(LoginTest, ReplyParserStoresOrRejects) {
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
        LoginReply::Outcome outcome;
        std::string bos;
        bool cookie;
        uint16_t code;
    };
    // The accepted reply holds TLV 1 with "42", TLV 5 with the address and TLV 6 with a two-byte
    // cookie. In the rejected one a cookie follows the error code, yet hasCookie stays false
    // because parsing stops at code 24. The overrun claims 9 bytes and has 1.
    const Case cases[] = {
        {"accepted",
         {0, 1, 0, 2, '4', '2', 0, 5, 0, 3, 'h', ':', '1', 0, 6, 0, 2, 0xC0, 0x00},
         LoginReply::Outcome::Accepted,
         "h:1",
         true,
         0},
        {"no cookie", {0, 5, 0, 1, 'h'}, LoginReply::Outcome::Accepted, "h", false, 0},
        {"error ends the parse",
         {0, 8, 0, 2, 0, 24, 0, 6, 0xFF, 0xFF},
         LoginReply::Outcome::Rejected,
         "",
         false,
         24},
        {"overrun", {0, 1, 0, 9, 'x'}, LoginReply::Outcome::Malformed, "", false, 0},
        {"short error code", {0, 8, 0, 1, 5}, LoginReply::Outcome::Malformed, "", false, 0},
        {"half a header", {0, 1, 0}, LoginReply::Outcome::Malformed, "", false, 0},
    };
    for (const Case& c : cases) {
        PacketReader reader(c.data.data(), c.data.size());
        const LoginReply reply = ParseLoginReply(reader);
        EXPECT_EQ(reply.outcome, c.outcome) << c.name;
        EXPECT_EQ(reply.bosAddress, c.bos) << c.name;
        EXPECT_EQ(reply.hasCookie, c.cookie) << c.name;
        EXPECT_EQ(reply.errorCode, c.code) << c.name;
    }
}

}  // namespace
}  // namespace zavrik
