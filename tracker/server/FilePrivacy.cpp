#include "tracker/server/FilePrivacy.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/Log.h"

namespace tracker {

void FilePrivacy::WarnIfReadableByOthers(const std::string& path, std::string_view what) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return;
    {
        std::lock_guard lock(mutex);
        if (!warned.insert(path).second)
            return;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    platform::Log::Warning(std::string(what) + " '" + path + "' can be read by other users (mode " +
                           mode + "); it holds secrets: chmod 600 it");
}

}  // namespace tracker
