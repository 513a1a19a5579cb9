#pragma once
// Whole-file reads and crash-safe writes for the program's text documents (settings,
// contact caches, histories). Stateless; every function may be called from any thread,
// callers serialise writes to the same path themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

// Large enough that a settings file or history of 100 MB still loads, small enough that a
// runaway file cannot exhaust memory.
inline constexpr size_t kDefaultReadLimit = size_t{256} << 20;

// Reads a regular file into out. False when it cannot be opened, is not a regular file,
// or holds more than limit bytes; out is then empty.
[[nodiscard]] bool ReadWholeFile(const std::string& path, AString& out,
                                 size_t limit = kDefaultReadLimit);

// Writes bytes to a temporary file in the same folder, flushes it to disk and renames it
// over path, so that readers see either the old or the new file, never a part. On any
// failure the temporary file is removed, the old file is left untouched and false is
// returned. mode gives the new file's permission bits (for example 0600).
[[nodiscard]] bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                         int mode = 0600);

// Appends bytes at the end of path, creating it (with mode) when missing. All or nothing:
// a write that fails part-way (a full disk) is undone by cutting the file back to the size
// it had, so what was there stays exactly as it was and a retry writes the bytes once.
// With sync the bytes are on the disk (fdatasync) before it returns true.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes, int mode = 0600,
                                bool sync = false);

// Size of a regular file in bytes, or -1 when it does not exist or cannot be examined.
int64_t FileSizeOf(const std::string& path);
// The file's last byte, or -1 when it is empty or cannot be read.
int LastByteOf(const std::string& path);

}  // namespace zavrik
