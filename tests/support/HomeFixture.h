#pragma once
// A test with a home folder of its own, fresh settings and the log written there, for the
// engine fixtures to build on; and the bounded real-time poll they wait with. Owned by the
// test's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTime.h"

namespace zavrik::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = DeadlineIn(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetHomeFolder(home_.path() + "/");
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        SetLogEnabled(true);
    }
    // A fixture that overrides this calls it last, once its own objects are gone.
    void TearDown() override {
        SetLogEnabled(false);
        GetSettings().ResetDefaults();
        SetHomeFolder("");
    }

    std::string LogText() const { return ReadTextFile(home_.path() + "/log.txt"); }

    TempFolder home_;
};

}  // namespace zavrik::test
