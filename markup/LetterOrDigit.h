#pragma once
// The character class line breaking needs: whether a UTF-16 code unit belongs to a word. A
// wrap moves back over such units to the blank, punctuation or symbol before the word.
// Letters, combining marks and digits of every script count (Cyrillic as well as Latin, a
// mark stays with its letter), and so do surrogates, which keeps a character outside the
// BMP whole at a wrap point. Built from a table, independent of the process's locale; any
// thread.

namespace zavrik {

bool IsLetterOrDigit(char16_t c);

}  // namespace zavrik
