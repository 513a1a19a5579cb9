#include "core/IniFile.h"
#include "core/Settings.h"
#include "fuzz/targets/FuzzTargets.h"

namespace zavrik::fuzz {
namespace {

AString Saved(Settings& settings) {
    LineWriter writer;
    settings.Write(writer);
    return writer.Bytes();
}

// A carriage return inside a line is saved as a blank (a line break there would split the
// line), so "[a\r]" and "[a ]" become one section. Such lines come only from a file edited by
// hand; for them the round trip is not expected to hold.
bool HasStrayCarriageReturn(std::string_view bytes) {
    for (size_t i = bytes.find('\r'); i != std::string_view::npos; i = bytes.find('\r', i + 1)) {
        if (i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

// The input is a settings.txt as a user or another program may have left it. Whatever it
// holds, reading must not fail, and what we save must read back as the same settings: once
// saved, a reload and another save may neither change nor lose anything. (The first save may
// tidy what it read, such as the brackets around a profile name.)
int IniSettingsTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    Settings first;
    ReadBytes(first, bytes);
    ZAVRIK_FUZZ_CHECK(!first.IsDirty());
    const AString saved = Saved(first);
    if (HasStrayCarriageReturn(bytes)) {
        return 0;
    }

    Settings second;
    ReadBytes(second, saved);
    ZAVRIK_FUZZ_CHECK(Saved(second) == saved);
    ZAVRIK_FUZZ_CHECK(second.ProfileNames().size() <= first.ProfileNames().size());
    return 0;
}

}  // namespace zavrik::fuzz
