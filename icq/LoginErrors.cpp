#include "icq/LoginErrors.h"

namespace zavrik {
namespace {

// 4 and 5 say the same as 1 (the UIN or the password is wrong); trying again cannot
// help and may get the account locked, so all three are final.
constexpr LoginError kLoginErrors[] = {
    {1, 61000, true},   {2, 61001, false},  {3, 61002, false},  {4, 61003, true},
    {5, 61004, true},   {6, 61005, false},  {7, 61006, true},   {8, 61007, true},
    {9, 61008, true},   {10, 61009, false}, {11, 61010, false}, {12, 61011, false},
    {13, 61012, false}, {14, 61013, false}, {15, 61014, false}, {16, 61015, false},
    {17, 61016, false}, {18, 61017, false}, {19, 61018, false}, {20, 61019, false},
    {21, 61020, false}, {22, 61021, false}, {23, 61022, false}, {24, 61023, false},
    {25, 61024, false}, {26, 61025, false}, {27, 61026, true},  {28, 61027, true},
    {29, 61028, false}, {30, 61029, false}, {32, 61030, false}, {34, 61031, false},
};

}  // namespace

const LoginError* FindLoginError(uint16_t code) {
    for (const LoginError& error : kLoginErrors) {
        if (error.code == code) {
            return &error;
        }
    }
    return nullptr;
}

}  // namespace zavrik
