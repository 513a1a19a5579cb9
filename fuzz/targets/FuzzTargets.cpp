/*
 * Reports failed checks through one process-wide handler that can be swapped, and keeps the table
 * that pairs each target's name with its body.
 */
#include "fuzz/targets/FuzzTargets.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zavrik::fuzz {
namespace {

void AbortOnFailure(const char* message) {
    std::fprintf(stderr, "fuzz check failed: %s\n", message);
    std::abort();
}

// Never null: it starts at the aborting handler and the setter swaps null for that one, so
// CheckFailed calls it untested.
std::atomic<CheckFailureHandler> handler{&AbortOnFailure};

constexpr Target kTargets[] = {
    {"IniSettingsFuzz", &IniSettingsTarget},
    {"TextFuzz", &TextTarget},
    {"FormatFuzz", &FormatTarget},
    {"XmlStreamFuzz", &XmlStreamTarget},
    {"XmlDocumentFuzz", &XmlDocumentTarget},
    {"ContactCacheFuzz", &ContactCacheTarget},
    {"HistoryFuzz", &HistoryTarget},
    {"IcqSessionFuzz", &IcqSessionTarget},
    {"XmppSessionFuzz", &XmppSessionTarget},
    {"IcqRecordsFuzz", &IcqRecordsTarget},
    {"SmileysFuzz", &SmileysTarget},
    {"GifFuzz", &GifTarget},
    {"BmpFuzz", &BmpTarget},
    {"PngFuzz", &PngTarget},
    {"SkinXmlFuzz", &SkinXmlTarget},
    {"MarkupFuzz", &MarkupTarget},
    {"WavFuzz", &WavTarget},
};

}  // namespace

void SetCheckFailureHandler(CheckFailureHandler next) {
    handler.store(next ? next : &AbortOnFailure);
}

// When the installed handler returns, so does this, and the target runs on past the failed check.
void CheckFailed(const char* condition, const char* file, int line) {
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": " + condition;
    // The text dies with this call; a handler that keeps it must copy it.
    handler.load()(message.c_str());
}

std::span<const Target> AllTargets() {
    // The table is static, so the span stays valid for the whole run.
    return kTargets;
}

}  // namespace zavrik::fuzz
