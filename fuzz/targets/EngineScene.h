#pragma once
// What the file and engine targets share, for the one call that runs a target on its
// thread: a home folder of its own (whatever an input makes the code write stays there,
// and the process's home is given back), a setting changed for the call, and the removal of an
// Account's Contacts and groups from the process-wide store, so that one input's roster never meets
// the next.

#include <filesystem>
#include <random>
#include <string>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Paths.h"
#include "core/Settings.h"

namespace zavrik::fuzz {

class TemporaryHome {
public:
    TemporaryHome() : previous_(HomeFolder()) {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("zavrik-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        SetHomeFolder(folder_.string() + "/");
    }
    ~TemporaryHome() {
        SetHomeFolder(previous_);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::string previous_;
    std::filesystem::path folder_;
};

class SettingForCall {
public:
    SettingForCall(Setting setting, int32_t value)
        : setting_(setting), previous_(GetSettings().Get(setting)) {
        GetSettings().Set(setting, value);
    }
    ~SettingForCall() { GetSettings().Set(setting_, previous_); }
    SettingForCall(const SettingForCall&) = delete;
    SettingForCall& operator=(const SettingForCall&) = delete;

private:
    Setting setting_;
    int32_t previous_;
};

inline void ForgetAccount(Account& account) {
    ContactStore& store = GetContactStore();
    for (const Ref<Contact>& contact : store.Contacts(&account)) {
        store.Remove(contact);
    }
    for (ContactGroup* group : store.Groups(&account)) {
        store.RemoveGroup(group);
    }
}

}  // namespace zavrik::fuzz
