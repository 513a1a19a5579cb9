#pragma once
// The tests' waits are bounds chosen for the plain build. The sanitizer builds run the same
// work several times slower (ThreadSanitizer most, and more so on a small machine running
// tests side by side), so the build names a factor by which every bound stretches there. A
// wait still ends as soon as what it waits for has happened, and a broken program still
// fails the test, only later; a wait that must run out (nothing may come) lasts longer.

#include <chrono>
#include <climits>

#ifndef ZAVRIK_TEST_TIME_FACTOR
#define ZAVRIK_TEST_TIME_FACTOR 1
#endif

namespace zavrik::test {

inline constexpr int kTestTimeFactor = ZAVRIK_TEST_TIME_FACTOR;

// A wait's bound in this build.
constexpr int ScaledMs(int ms) {
    return ms > INT_MAX / kTestTimeFactor ? INT_MAX : ms * kTestTimeFactor;
}

// The end of a wait of `ms` (stretched) from now.
inline std::chrono::steady_clock::time_point DeadlineIn(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
}

}  // namespace zavrik::test
