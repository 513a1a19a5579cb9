#include "core/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zavrik {
namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Returns false when close reports an error (a delayed write failure on some file
    // systems), which a writer must treat as a failed write.
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

}  // namespace

bool ReadWholeFile(const std::string& path, AString& out, size_t limit) {
    out.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        return false;
    }
    struct stat info {};
    // Only regular files: a FIFO or device in place of a document would block or never end.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        return false;
    }
    out.reserve(static_cast<size_t>(info.st_size));
    // Read to the end rather than trusting the size: the file may change while it is read,
    // and the limit must hold for what is actually read.
    std::vector<char> buffer(size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.size() + static_cast<size_t>(n) > limit) {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, int mode) {
    std::string temp = path + ".tmpXXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    const bool written = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 &&
                         WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    if (!fd.Close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is only durable once the folder entry is on disk. A failure here
    // leaves the new file in place, so the write still counts as done.
    FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
    return true;
}

bool AppendToFile(const std::string& path, std::string_view bytes, int mode, bool sync) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                             static_cast<mode_t>(mode)));
    if (!fd.valid()) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const off_t before = info.st_size;
    const bool written = WriteAll(fd.get(), bytes) && (!sync || ::fdatasync(fd.get()) == 0);
    if (!written) {
        // Cutting a file shorter needs no new space, so this works on a full disk too.
        static_cast<void>(::ftruncate(fd.get(), before));
        return false;
    }
    if (!fd.Close()) {
        // A delayed write error reported at close: the bytes may be partly there.
        static_cast<void>(::truncate(path.c_str(), before));
        return false;
    }
    return true;
}

int64_t FileSizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

int LastByteOf(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= 0) {
        return -1;
    }
    unsigned char byte = 0;
    if (::pread(fd.get(), &byte, 1, info.st_size - 1) != 1) {
        return -1;
    }
    return byte;
}

}  // namespace zavrik
