#include <algorithm>
#include <set>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactCache.h"
#include "accounts/ContactStore.h"
#include "core/IniFile.h"
#include "fuzz/targets/FuzzTargets.h"

namespace zavrik::fuzz {
namespace {

// Both dates of the Contacts a load creates.
constexpr double kLoadTime = 45000.5;

AString Saved(ContactStore& store, Account& account) {
    ContactCache cache(store, account, 0.0);
    LineWriter writer;
    ZAVRIK_FUZZ_CHECK(cache.WriteTo(writer));
    return writer.Bytes();
}

// A carriage return inside a header line comes only from a hand edit; such a name cannot be
// written as a header again, so its Contact or group is left out of the save.
bool Writable(WStringView name) {
    return name.find(u'\r') == WStringView::npos;
}

// A carriage return that ends no line is saved as a line break, and the line after it loses
// its leading blanks and control characters on reading, as every value line does. Such
// values come only from hand edits; for them the saved bytes need not stay the same.
bool HasStrayCarriageReturn(std::string_view bytes) {
    for (size_t i = bytes.find('\r'); i != std::string_view::npos; i = bytes.find('\r', i + 1)) {
        if (i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            return true;
        }
    }
    return false;
}

void Load(ContactStore& store, Account& account, std::string_view bytes) {
    ContactCache cache(store, account, kLoadTime);
    ReadBytes(cache, bytes);
}

}  // namespace

// The input is a contacts_*.txt as an older version, a crash or a hand edit may have left
// it, read as ContactStore::Load reads the file's bytes. Identifiers stay unique, groups
// only point at Contacts of the store, and what we save must read back as the same cache:
// a reload may lose no Contact or group, and another save may change nothing.
int ContactCacheTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    Account account;
    account.SetProfileName(u"ICQ://100");
    ContactStore first;
    Load(first, account, bytes);

    const std::vector<Ref<Contact>> contacts = first.Contacts(&account);
    ZAVRIK_FUZZ_CHECK(contacts.size() == first.ContactCount());
    size_t writableContacts = 0;
    size_t writableGroups = 0;
    std::set<WString> identifiers;
    for (const Ref<Contact>& contact : contacts) {
        ZAVRIK_FUZZ_CHECK(!contact->Identifier().empty());
        ZAVRIK_FUZZ_CHECK(identifiers.insert(contact->Identifier()).second);
        ZAVRIK_FUZZ_CHECK(contact->GetAccount() == &account);
        writableContacts += Writable(contact->Identifier()) ? 1u : 0u;
    }
    std::set<WString> names;
    for (const ContactGroup* group : first.Groups(&account)) {
        ZAVRIK_FUZZ_CHECK(!group->Name().empty());
        ZAVRIK_FUZZ_CHECK(names.insert(group->Name()).second);
        writableGroups += Writable(group->Name()) ? 1u : 0u;
        for (const ContactGroup::Member& member : group->Members()) {
            ZAVRIK_FUZZ_CHECK(member.first <= UINT16_MAX);
            ZAVRIK_FUZZ_CHECK(member.second == nullptr ||
                              std::find(contacts.begin(), contacts.end(), member.second) !=
                                  contacts.end());
        }
    }

    const AString saved = Saved(first, account);
    ContactStore second;
    Load(second, account, saved);
    ZAVRIK_FUZZ_CHECK(second.ContactCount() == writableContacts);
    ZAVRIK_FUZZ_CHECK(second.Groups(&account).size() == writableGroups);
    ZAVRIK_FUZZ_CHECK(HasStrayCarriageReturn(bytes) || Saved(second, account) == saved);
    return 0;
}

}  // namespace zavrik::fuzz
