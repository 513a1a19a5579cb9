#pragma once
// The bodies of the fuzz targets, shared by the libFuzzer programs in fuzz/ and by the unit
// test that replays the kept inputs. Each body runs on the calling thread and keeps no state
// between calls.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zavrik::fuzz {

// A broken invariant (as opposed to a memory fault, which the sanitizers report). The default
// handler prints the message and aborts, which is what libFuzzer needs to keep the input; the
// replay test installs one that records a test failure instead.
using CheckFailureHandler = void (*)(const char* message);
void SetCheckFailureHandler(CheckFailureHandler handler);
void CheckFailed(const char* condition, const char* file, int line);

#define ZAVRIK_FUZZ_CHECK(condition)                                     \
    do {                                                                 \
        if (!(condition)) {                                              \
            ::zavrik::fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
        }                                                                \
    } while (false)

// The Settings reader on the line engine, and a save/reload round trip of what it read.
int IniSettingsTarget(const uint8_t* data, size_t size);
// Utf8ToWide, FromAnsi / ToAnsi and the WideToUtf8 round trip.
int TextTarget(const uint8_t* data, size_t size);
// FormatList (8-bit and wide) and FormatDate with formats and arguments from the input.
int FormatTarget(const uint8_t* data, size_t size);
// ReadElement over a byte source that hands the input out in two different chunkings.
int XmlStreamTarget(const uint8_t* data, size_t size);
// Parse and the look-ups the XMPP engine uses, over every node of the document.
int XmlDocumentTarget(const uint8_t* data, size_t size);
// A contact cache read into a ContactStore, and a save/reload round trip of what it read.
int ContactCacheTarget(const uint8_t* data, size_t size);
// A history file loaded (with a record in memory or not), written anew and appended to.
int HistoryTarget(const uint8_t* data, size_t size);
// An OSCAR server's frames over a 127.0.0.1 connection into the engine's SNAC handlers.
int IcqSessionTarget(const uint8_t* data, size_t size);
// ICQ details and directory records, Xtraz blocks and answers, capability blocks.
int IcqRecordsTarget(const uint8_t* data, size_t size);
// An XMPP server's stream over a 127.0.0.1 connection into the engine's run.
int XmppSessionTarget(const uint8_t* data, size_t size);
// Smiley pack files through the five readers, then code replacement in a chat line.
int SmileysTarget(const uint8_t* data, size_t size);
// Markup text (UTF-8 or any UTF-16) parsed, laid out at several widths, drawn and copied.
int MarkupTarget(const uint8_t* data, size_t size);
// A GIF decoded in both passes, checked and drawn every way the views draw pictures.
int GifTarget(const uint8_t* data, size_t size);
// A BMP decoded, checked and drawn.
int BmpTarget(const uint8_t* data, size_t size);
// A PNG decoded, checked and drawn.
int PngTarget(const uint8_t* data, size_t size);
// A skin.xml read into a catalog (both resolutions), its names and its confined paths checked.
int SkinXmlTarget(const uint8_t* data, size_t size);
// A WAV file parsed; its samples are whole frames inside the input, also when cut short.
int WavTarget(const uint8_t* data, size_t size);

struct Target {
    std::string_view name;  // the program's name, and its folder under corpus/ and regressions/
    int (*run)(const uint8_t* data, size_t size);
};

std::span<const Target> AllTargets();

}  // namespace zavrik::fuzz
