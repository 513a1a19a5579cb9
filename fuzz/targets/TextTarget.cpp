#include "core/Text.h"
#include "fuzz/targets/FuzzTargets.h"

namespace zavrik::fuzz {

// The input as bytes from the wire or a file, and the same bytes read as UTF-16 code units,
// which is what the rest of the program may hand to the encoders.
int TextTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);

    const WString decoded = Utf8ToWide(bytes);
    // Never more code units than bytes, whichever way the text was taken.
    ZAVRIK_FUZZ_CHECK(decoded.size() <= bytes.size());
    if (!IsValidUtf8(bytes)) {
        ZAVRIK_FUZZ_CHECK(decoded == FromAnsi(bytes));
    }

    // Every byte has a Windows-1251 reading, and it maps back to the same byte.
    const WString ansi = FromAnsi(bytes);
    ZAVRIK_FUZZ_CHECK(ansi.size() == bytes.size());
    ZAVRIK_FUZZ_CHECK(ToAnsi(ansi) == bytes);

    // Any sequence of code units, lone surrogates included, survives a trip through UTF-8.
    WString units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const AString utf8 = WideToUtf8(units);
    ZAVRIK_FUZZ_CHECK(IsValidUtf8(utf8));
    ZAVRIK_FUZZ_CHECK(Utf8ToWide(utf8) == units);
    ZAVRIK_FUZZ_CHECK(ToAnsi(units).size() <= units.size());

    const AString right = TrimRight(bytes);
    const AString left = TrimLeft(bytes);
    ZAVRIK_FUZZ_CHECK(right.size() <= bytes.size() && left.size() <= bytes.size());
    ParseDecimal(bytes);
    ParseDecimal(WStringView(units));
    return 0;
}

}  // namespace zavrik::fuzz
