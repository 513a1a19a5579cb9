#pragma once
// The contact cache format of one profile: writes the Account's Contacts and groups as
// sections of an IniFile and reads them back into the ContactStore. Lives for one load or
// save on the calling thread; GetLock is the store's lock, taken for reading while writing
// and for writing while each read section is added.

#include <cstdint>
#include <memory>
#include <string_view>

#include "accounts/Contact.h"
#include "accounts/ContactGroup.h"
#include "core/IniFile.h"
#include "core/Text.h"

namespace zavrik {

class Account;
class ContactStore;

class ContactCache final : public IniFile {
public:
    // createdTime is given to both dates of the Contacts a load creates.
    ContactCache(ContactStore& store, Account& account, double createdTime);

    RwLock& GetLock() override;
    // Write gives nothing when the store's lock could not be taken; WriteTo says so.
    void Write(LineWriter& writer) override;
    [[nodiscard]] bool WriteTo(LineWriter& writer);
    void OnLine(uint64_t position, int kind, std::string_view line) override;

    // Reversible file-name form of a profile name (no separator, control character, ':'
    // or ".."), and its inverse.
    static AString EncodeProfileName(WStringView profile);
    static WString DecodeProfileName(std::string_view encoded);

private:
    enum class Section : uint8_t { kNone, kContact, kGroup };

    void OnHeader(std::string_view line);
    void OnEntry(std::string_view line);
    void OnContactEntry(WStringView key, WString value);
    void OnSectionEnd();
    void AddItems(WStringView list);

    ContactStore& store_;
    Account& account_;
    double createdTime_;
    Section section_ = Section::kNone;
    // Built in place and taken into the store as it is at the section's end.
    Ref<Contact> contact_;
    std::unique_ptr<ContactGroup> group_;
    bool answerSeen_ = false;
    bool unsentSeen_ = false;
};

}  // namespace zavrik
