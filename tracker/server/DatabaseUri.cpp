#include "tracker/server/DatabaseUri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tracker/storage/TrackerStore.h"

namespace tracker {

namespace {

std::optional<std::string> Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return std::nullopt;
}

std::optional<std::string> Checked(std::string uri, const std::string& where, std::string* error) {
    while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r' || uri.back() == ' '))
        uri.pop_back();
    if (!uri.starts_with(TrackerStore::PostgresScheme)) {
        return Fail(error,
                    where + " holds no " + std::string(TrackerStore::PostgresScheme) + " URI");
    }
    return uri;
}

}  // namespace

std::optional<std::string> DatabaseUri::FromEnvironment(const std::string& name,
                                                        std::string* error) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0')
        return Fail(error, "the environment variable " + name + " is not set");
    return Checked(value, "the environment variable " + name, error);
}

std::optional<std::string> DatabaseUri::FromFile(const std::string& path, std::string* error) {
    const std::string named = "database URI file '" + path + "'";
    // Not through a symbolic link: the check below must be of the file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Fail(error, "cannot read " + named);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Fail(error, named + " is not a regular file");
    }
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return Fail(error, named + " must belong to this user and be open to nobody else " +
                               "(it is mode " + mode + "; chmod 600 it)");
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return Checked(text.substr(0, text.find('\n')), named, error);
}

}  // namespace tracker
