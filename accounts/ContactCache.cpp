/*
 * Saves one Account's contacts and groups as sections of text lines and reads them back into the
 * shared ContactStore. WriteTo writes contacts before groups, because a group lists its members by
 * item id and loading looks those ids up among contacts already stored. When loading, OnLine
 * receives a header, its entries and a section end; the object is built privately in contact_ or
 * group_ and enters the store only at the section end. Two static functions convert profile names
 * to and from an escaped form.
 */
#include "accounts/ContactCache.h"

#include <algorithm>
#include <utility>

#include "accounts/ContactStore.h"
#include "core/RwLock.h"
#include "core/Text.h"

namespace zavrik {
namespace {

// Names that OnContactEntry treats as fields of the Contact. The spelling is part of the file
// format: if one changed, the lines in existing files would load as ordinary properties.
constexpr WStringView kDescriptorKeys[] = {u"id", u"unicode", u"notifyOnline", u"spamAnsver",
                                           u"unsent"};

// A leading '-' and the decimal digits after it, clamped to the 32-bit range.
int32_t ParseInteger(WStringView text) {
    const bool negative = !text.empty() && text.front() == u'-';
    const uint32_t magnitude = ParseDecimal(negative ? text.substr(1) : text);
    // The negative range reaches one further, so -2147483648 survives. A magnitude of 3000000000
    // without a sign becomes 2147483647.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    const uint32_t clamped = std::min(magnitude, limit);
    // Negated as unsigned, because negating the smallest 32-bit integer as a signed value would
    // overflow.
    return negative ? static_cast<int32_t>(0u - clamped) : static_cast<int32_t>(clamped);
}

WString Decimal(int64_t value) {
    return AsciiToWide(std::to_string(value));
}

bool HasLineBreak(WStringView text) {
    return text.find_first_of(u"\r\n") != WStringView::npos;
}

// Only keys that read back as the same property: anything else would turn into another
// key, a descriptor, or a section header on the next load.
bool IsWritableKey(WStringView key) {
    if (key.empty() || key.front() == u'[' || key.find(u'=') != WStringView::npos ||
        HasLineBreak(key)) {
        return false;
    }
    return std::find(std::begin(kDescriptorKeys), std::end(kDescriptorKeys), key) ==
           std::end(kDescriptorKeys);
}

// One "key=line" per line of the value; CR LF, CR and LF all end a line, so no value can
// start a line of its own in the file.
void WriteMultiLine(LineWriter& writer, WStringView key, WStringView value) {
    WString line;
    size_t start = 0;
    while (true) {
        // The text after the last break is written even when it is empty: "a", LF gives "key=a"
        // and "key=", so a trailing break is not lost.
        const size_t end = value.find_first_of(u"\r\n", start);
        line.assign(key);
        line += u'=';
        line.append(
            value.substr(start, end == WStringView::npos ? WStringView::npos : end - start));
        writer.Line(line);
        if (end == WStringView::npos) {
            return;
        }
        start = end + 1;
        // Takes CR LF as one break; otherwise each pair would add an empty line to the value.
        if (value[end] == u'\r' && start < value.size() && value[start] == u'\n') {
            ++start;
        }
    }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool NeedsEscape(unsigned char byte, char previous) {
    // The previous character is the last one already written, so ".." becomes ".%2E" and "..."
    // becomes ".%2E."; two dots in a row never come out. Bytes from 0x80 up pass unchanged, which
    // keeps UTF-8 sequences whole.
    return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == ':' ||
           byte == '%' || (byte == '.' && previous == '.');
}

void AppendHexEscape(AString& out, unsigned char byte) {
    // High digit first: ':' is 0x3A and becomes "%3A".
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

void AppendEscaped(AString& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte, out.empty() ? '\0' : out.back())) {
            AppendHexEscape(out, byte);
        } else {
            out += c;
        }
    }
}

// The two schemes of the AccountFactory keep the short form of their cache name.
struct Scheme {
    std::string_view full;
    std::string_view shortForm;
};
constexpr Scheme kSchemes[] = {{"ICQ://", "ICQ"}, {"XMPP://", "XMPP"}};

}  // namespace

ContactCache::ContactCache(ContactStore& store, Account& account, double createdTime)
    : store_(store), account_(account), createdTime_(createdTime) {}

RwLock& ContactCache::GetLock() {
    // The cache has no lock of its own; it shares the one that guards the store's contacts and
    // groups for all profiles.
    return store_.GetLock();
}

// Drops the result; a caller that must know whether the store could be read uses WriteTo.
void ContactCache::Write(LineWriter& writer) {
    (void)WriteTo(writer);
}

bool ContactCache::WriteTo(LineWriter& writer) {
    // Held to the end, so contacts and groups come from the same state of the store. If the lock
    // is not obtained nothing is written, and false tells the caller that this is not simply an
    // empty list.
    ReadGuard guard(store_.lock_);
    if (!guard) {
        return false;
    }
    for (const auto& contact : store_.contacts_) {
        // The store holds the contacts of all profiles; only this Account's belong in the file.
        if (contact->GetAccount() != &account_) {
            continue;
        }
        const WString& identifier = contact->Identifier();
        // Names that could not be read back as this contact's header are left out.
        if (identifier.empty() || identifier.front() == u':' || HasLineBreak(identifier)) {
            continue;
        }
        writer.Line(u"[" + identifier + u"]");
        // Zero is the default and is left out; a section without the key loads as 0 again. The
        // same holds for the other optional lines.
        if (const uint16_t id = contact->ItemId()) {
            writer.Line(u"id=" + Decimal(id));
        }
        if (const int32_t unicode = contact->Unicode()) {
            writer.Line(u"unicode=" + Decimal(unicode));
        }
        if (contact->NotifyOnline()) {
            writer.Line(u"notifyOnline=1");
        }
        const WString answer = contact->AntispamAnswer();
        if (!answer.empty()) {
            WriteMultiLine(writer, u"spamAnsver", answer);
        }
        // What was typed and not sent survives a restart (and a crash after the last save).
        const WString unsent = contact->UnsentText();
        if (!unsent.empty()) {
            WriteMultiLine(writer, u"unsent", unsent);
        }
        // Iterates over a copy, so the Contact's text lock is not held while lines are written.
        for (const auto& [key, value] : contact->Properties()) {
            if (!value.empty() && IsWritableKey(key)) {
                WriteMultiLine(writer, key, value);
            }
        }
    }
    for (const auto& group : store_.groups_) {
        if (group->GetAccount() != &account_) {
            continue;
        }
        const WString name = group->Name();
        if (name.empty() || HasLineBreak(name)) {
            continue;
        }
        writer.Line(u"[:" + name + u"]");
        if (const uint16_t id = group->GroupId()) {
            writer.Line(u"id=" + Decimal(id));
        }
        if (group->Selected()) {
            writer.Line(u"selected=1");
        }
        const auto members = group->Members();
        if (!members.empty()) {
            WString items = u"items=";
            // Commas go only between ids: 12 and 40 give "items=12,40", which AddItems takes
            // apart.
            for (size_t i = 0; i < members.size(); ++i) {
                if (i != 0) {
                    items += u',';
                }
                items += Decimal(members[i].first);
            }
            writer.Line(items);
        }
    }
    return true;
}

void ContactCache::OnLine(uint64_t, int kind, std::string_view line) {
    switch (kind) {
        // The order of calls matters: a header opens a section, entries fill it, and only the
        // section end puts it into the store.
        case kHeader:
            OnHeader(line);
            break;
        case kEntry:
            OnEntry(line);
            break;
        case kSectionEnd:
            OnSectionEnd();
            break;
        default:
            break;
    }
}

void ContactCache::OnHeader(std::string_view line) {
    // The reader only hands over lines of the form "[...]".
    if (line.size() >= 3 && line[1] == ':') {
        section_ = Section::kGroup;
        // Cuts off "[:" and "]": "[:Work]" has 7 characters, and the 4 from position 2 give
        // "Work". "[:]" gives an empty name, which OnSectionEnd drops.
        group_ = std::make_unique<ContactGroup>(Utf8ToWide(line.substr(2, line.size() - 3)));
    } else {
        section_ = Section::kContact;
        // Cuts off the brackets, so "[123]" gives "123". The dates come from createdTime_ because
        // the file does not store any.
        contact_ = MakeRef<Contact>(
            Utf8ToWide(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view()),
            createdTime_);
        answerSeen_ = false;
        unsentSeen_ = false;
    }
}

void ContactCache::OnEntry(std::string_view line) {
    // Nearly every key is plain ASCII: then the line splits at the same '=' as its decoded
    // form and only the value needs decoding, in the form the whole line would have had
    // (an ASCII key decodes alike both ways). The value is trimmed after decoding, as the
    // decoded line would be.
    if (section_ == Section::kContact && contact_) {
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos &&
            std::all_of(line.begin(), line.begin() + static_cast<ptrdiff_t>(equals),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::string_view key = line.substr(0, equals);
            // Blanks before the '=' are dropped, so "id =5" still sets the id.
            while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ') {
                key.remove_suffix(1);
            }
            const WString wideKey = AsciiToWide(key);
            WString value = Utf8ToWide(line.substr(equals + 1));
            size_t start = 0;
            // Only the front is trimmed; blanks at the end of the value are left as they are.
            while (start < value.size() && value[start] <= u' ') {
                ++start;
            }
            value.erase(0, start);
            OnContactEntry(wideKey, std::move(value));
            return;
        }
    }
    // Reached by group entries, lines without '=' and lines whose key is not plain ASCII. With no
    // section open, neither branch below takes the line.
    const WString wide = Utf8ToWide(line);
    WStringView key;
    WStringView value;
    if (!SplitEntry(WStringView(wide), key, value)) {
        return;
    }
    if (section_ == Section::kContact && contact_) {
        OnContactEntry(key, WString(value));
    } else if (section_ == Section::kGroup && group_) {
        if (key == u"id") {
            group_->SetGroupId(static_cast<uint16_t>(ParseDecimal(value)));
        } else if (key == u"selected") {
            group_->SetSelected(ParseInteger(value) != 0);
        } else if (key == u"items") {
            AddItems(value);
        }
    }
}

void ContactCache::OnContactEntry(WStringView key, WString value) {
    if (key == u"id") {
        contact_->SetItemId(static_cast<uint16_t>(ParseDecimal(value)));
    } else if (key == u"unicode") {
        contact_->SetUnicode(ParseInteger(value));
    } else if (key == u"notifyOnline") {
        contact_->SetNotifyOnline(ParseInteger(value) != 0);
    } else if (key == u"spamAnsver") {
        // The first line replaces the text and later ones are joined with CR LF. The flag is
        // needed because the first line may be empty: testing the text instead would lose that
        // line.
        WString answer = answerSeen_ ? contact_->AntispamAnswer() + u"\r\n" : WString();
        answer.append(value);
        contact_->SetAntispamAnswer(answer);
        answerSeen_ = true;
    } else if (key == u"unsent") {
        // Joined with LF alone, so a CR LF in the saved text comes back as LF.
        WString unsent = unsentSeen_ ? contact_->UnsentText() + u"\n" : WString();
        unsent.append(value);
        contact_->SetUnsentText(unsent);
        unsentSeen_ = true;
    } else if (!key.empty()) {
        // A key that repeats is one value over several lines; AppendProperty joins them again.
        contact_->AppendProperty(key, std::move(value));
    }
}

void ContactCache::AddItems(WStringView list) {
    size_t start = 0;
    // The last token sets start to one past the size, which ends the loop. For "12,40" the tokens
    // start at 0 and 3, and start then becomes 6. An empty list gives one empty token, which is
    // skipped.
    while (start <= list.size()) {
        size_t end = list.find(u',', start);
        if (end == WStringView::npos) {
            end = list.size();
        }
        const WString token = TrimRight(TrimLeft(list.substr(start, end - start)));
        start = end + 1;
        // Only numbers: an empty or garbled token must not pick the contacts without id.
        if (token.empty() || token.front() < u'0' || token.front() > u'9') {
            continue;
        }
        const uint32_t itemId = ParseDecimal(WStringView(token));
        // The cast below would cut a larger number down to some other contact's id: 65548 would
        // become 12.
        if (itemId > UINT16_MAX) {
            continue;
        }
        // Finds only contacts already in the store, so their sections must have ended before this
        // group's. An id without a contact is skipped.
        if (Ref<Contact> member =
                store_.FindByItemId(static_cast<uint16_t>(itemId), &account_, true)) {
            group_->SetMember(itemId, member);
        }
    }
}

void ContactCache::OnSectionEnd() {
    if (section_ == Section::kContact && contact_ && !contact_->Identifier().empty()) {
        // The check and the insertion share one write lock, so no other thread can add the same
        // identifier in between. Without the lock the section is dropped.
        WriteGuard guard(store_.lock_);
        // The store's own entries (the server came first) are never overwritten.
        if (guard && !store_.FindLocked(contact_->Identifier(), &account_)) {
            // WriteTo saves no display name, so it is refreshed here, while no other thread can
            // see the Contact yet.
            ContactStore::RefreshDisplayName(*contact_);
            store_.AdoptLocked(std::move(contact_), &account_);
        }
    } else if (section_ == Section::kGroup && group_) {
        const WString name = group_->Name();
        if (!name.empty()) {
            WriteGuard guard(store_.lock_);
            if (guard && !store_.FindGroupLocked(name, &account_)) {
                auto group = std::make_unique<ContactGroup>(*group_);
                // Set before the group joins the list, since groups are told apart by name and
                // Account together.
                group->account_ = &account_;
                store_.groups_.push_back(std::move(group));
            }
        }
    }
    // Reset on every path, so entries that follow without a header do not reach the old section's
    // object.
    section_ = Section::kNone;
    contact_.reset();
    group_.reset();
}

AString ContactCache::EncodeProfileName(WStringView profile) {
    const AString bytes = WideToUtf8(profile);
    const std::string_view name(bytes);
    AString out;
    for (const Scheme& scheme : kSchemes) {
        if (name.starts_with(scheme.full)) {
            out = scheme.shortForm;
            AppendEscaped(out, name.substr(scheme.full.size()));
            return out;
        }
    }
    // A plain name that looks like a short form is told apart by its escaped first letter.
    for (const Scheme& scheme : kSchemes) {
        if (name.starts_with(scheme.shortForm)) {
            AppendHexEscape(out, static_cast<unsigned char>(name[0]));
            AppendEscaped(out, name.substr(1));
            return out;
        }
    }
    AppendEscaped(out, name);
    return out;
}

WString ContactCache::DecodeProfileName(std::string_view encoded) {
    AString out;
    for (const Scheme& scheme : kSchemes) {
        if (encoded.starts_with(scheme.shortForm)) {
            out = scheme.full;
            encoded.remove_prefix(scheme.shortForm.size());
            break;
        }
    }
    for (size_t i = 0; i < encoded.size(); ++i) {
        // Both digits must lie inside the text and be hexadecimal; otherwise the '%' is copied as
        // it stands. "%3A" gives 3 * 16 + 10 = 58, which is ':'.
        if (encoded[i] == '%' && i + 2 < encoded.size() && HexDigitValue(encoded[i + 1]) >= 0 &&
            HexDigitValue(encoded[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(encoded[i + 1]) * 16 +
                                     HexDigitValue(encoded[i + 2]));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    // Escapes stand for single bytes, so the conversion from UTF-8 waits until all of them are
    // resolved.
    return Utf8ToWide(out);
}

}  // namespace zavrik
