#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string OutputFile::Problem(const std::string& path) {
    if (path.empty())
        return "no file name given";
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..")
        return "it names a folder, not a file";
    struct stat target {};
    if (::lstat(path.c_str(), &target) == 0) {
        if (S_ISLNK(target.st_mode))
            return "it is a symbolic link";
        if (S_ISDIR(target.st_mode))
            return "it is a directory";
        if (!S_ISREG(target.st_mode))
            return "it is not a regular file";
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return std::strerror(errno);
    }
    const std::string folder = FolderOf(path);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0)
        return "its folder " + folder + " cannot be reached (" + std::strerror(errno) + ")";
    if (!S_ISDIR(folderStat.st_mode))
        return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder " + folder + " is not writable (" + std::strerror(errno) + ")";
    return {};
}

bool OutputFile::Write(const std::string& path, std::string_view bytes, std::string& error) {
    // The target may have changed since the run checked it.
    error = Problem(path);
    if (!error.empty())
        return false;

    // A name of our own in the same folder, so the rename stays on one file system. The
    // exclusive create never opens what someone else put there.
    static std::atomic<unsigned> counter{0};
    const std::string stem =
        FolderOf(path) + "/." + NameOf(path) + ".tmp-" + std::to_string(::getpid()) + "-";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = stem + std::to_string(counter++);
        // 0666 less the umask: the mode any new file of the user gets.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error =
            std::string("cannot create a temporary file beside it (") + std::strerror(errno) + ")";
        return false;
    }
    // No fsync: these files are written as the program quits, where every millisecond
    // counts, and they guard against a failed or interrupted write, not a power cut.
    const bool written = WriteAll(fd, bytes);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = std::string("the file could not be written (") +
                std::strerror(!written ? writeErrno : errno) + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("the file could not be put in place (") + std::strerror(errno) + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
