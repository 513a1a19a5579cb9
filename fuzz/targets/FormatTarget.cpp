#include <vector>

#include "core/DateFormat.h"
#include "core/Format.h"
#include "core/Text.h"
#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"

namespace zavrik::fuzz {
namespace {

// Widest a conversion may get (the formatter caps widths) plus the longest number it prints.
constexpr size_t kMaxConversion = 64 + 32;

// The arguments, then the format. A control byte gives each argument's kind; text
// arguments take a length byte and that many bytes.
struct Arguments {
    std::vector<FormatArg> list;
    std::vector<WString> wide;  // storage the wide arguments point into
    size_t textBytes = 0;       // the longest a text argument can insert, in units
};

void TakeArguments(FuzzInput& input, Arguments& args) {
    const size_t count = input.Byte() % 9;
    args.wide.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        switch (input.Byte() % 6) {
            case 0:
                args.list.emplace_back(input.Value<long long>());
                break;
            case 1:
                args.list.emplace_back(input.Value<unsigned long long>());
                break;
            case 2:
                args.list.emplace_back(input.Value<double>());
                break;
            case 3: {
                const std::string_view text = input.Bytes(input.Byte());
                args.list.emplace_back(text);
                args.textBytes += text.size() * 3;  // a wide unit becomes at most 3 bytes
                break;
            }
            case 4: {
                const std::string_view bytes = input.Bytes(input.Byte());
                WString& text = args.wide.emplace_back(bytes.size() / 2, u'\0');
                for (size_t k = 0; k < text.size(); ++k) {
                    text[k] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                                    static_cast<uint8_t>(bytes[2 * k + 1]) << 8);
                }
                args.list.emplace_back(WStringView(text));
                args.textBytes += text.size() * 4;
                break;
            }
            default:
                args.list.emplace_back(static_cast<int>(input.Value<int32_t>()));
                break;
        }
    }
}

}  // namespace

int FormatTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Arguments args;
    TakeArguments(input, args);
    const double date = input.Value<double>();
    const std::string_view format = input.Rest();
    const WString wideFormat = Utf8ToWide(format);

    // However hostile the format, the output stays within the format's length plus what
    // the arguments can add: a conversion cannot copy more than it was given.
    const size_t bound = format.size() + args.textBytes + args.list.size() * kMaxConversion;
    const AString narrow = FormatList(format, args.list);
    ZAVRIK_FUZZ_CHECK(narrow.size() <= bound);
    const WString wide = FormatList(WStringView(wideFormat), args.list);
    ZAVRIK_FUZZ_CHECK(wide.size() <= bound);
    // Without a conversion the format is copied as it stands.
    if (format.find('%') == std::string_view::npos) {
        ZAVRIK_FUZZ_CHECK(narrow == format);
        ZAVRIK_FUZZ_CHECK(wide == wideFormat);
    }

    // A date field is at most "-2147483648" long; "%X" and "%x" are eight characters.
    const AString when = FormatDate(format, date);
    ZAVRIK_FUZZ_CHECK(when.size() <= format.size() * 6);
    const WString wideWhen = FormatDate(WStringView(wideFormat), date);
    ZAVRIK_FUZZ_CHECK(wideWhen.size() <= wideFormat.size() * 6);
    return 0;
}

}  // namespace zavrik::fuzz
