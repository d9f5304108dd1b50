#include "tracker/server/PlayFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tracker/protocol/Answers.h"
#include "tracker/protocol/TrackerConfig.h"
#include "tracker/protocol/TrackerService.h"

namespace tracker {

namespace {

// The page may run its own scripts and WebAssembly and talk to its own origin, nothing else:
// no inline script, no eval, no frame around it, no form sent elsewhere.
constexpr const char* ContentPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr const char* LongCache = "public, max-age=31536000, immutable";
constexpr const char* Revalidate = "no-cache";
// The configuration holds the game's secret: it is not kept by any cache.
constexpr const char* NeverKept = "no-cache, no-store";

void AddPageHeaders(PlayFiles::Response& response, const char* cache) {
    response.headers = {
        {"Content-Security-Policy", ContentPolicy},
        // Cross-origin isolation: the page may use shared memory (threads) and nothing of
        // another origin is loaded into it.
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Embedder-Policy", "require-corp"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", cache},
    };
}

PlayFiles::Response Plain(int status, std::string text) {
    PlayFiles::Response response;
    response.status = status;
    response.body = std::move(text);
    AddPageHeaders(response, Revalidate);
    return response;
}

// A segment of a path that may name a file of the folder: not empty, not "." or "..", not
// hidden, and without bytes that some layer below could read as a separator.
bool UsableSegment(std::string_view segment) {
    if (segment.empty() || segment.front() == '.')
        return false;
    for (const char c : segment) {
        if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool UsableRelative(std::string_view relative) {
    if (relative.empty() || relative.size() > 1024)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        if (!UsableSegment(relative.substr(start, end - start)))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// Opens `relative` below the folder `dir`; the kernel refuses every step out of it,
// symbolic links included. Where the kernel lacks that call the resolved path is checked.
int OpenBeneath(const std::string& root, int dir, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return static_cast<int>(fd);
    char* resolved = realpath((root + "/" + relative).c_str(), nullptr);
    char* base = realpath(root.c_str(), nullptr);
    int opened = -1;
    if (resolved != nullptr && base != nullptr) {
        const std::string_view file(resolved);
        const std::string prefix = std::string(base) + "/";
        if (file.starts_with(prefix))
            opened = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    std::free(resolved);
    std::free(base);
    return opened;
}

// A Host header usable in an address: a name or IPv4 address, or an IPv6 one in brackets,
// with an optional port; anything else is not echoed into the page.
bool UsableHost(std::string_view host) {
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
            return false;
    }
    return true;
}

bool IsHexDigits(std::string_view text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return !text.empty();
}

}  // namespace

PlayFiles::Response::Response(Response&& other) noexcept
    : status(other.status),
      contentType(std::move(other.contentType)),
      fd(std::exchange(other.fd, -1)),
      size(other.size),
      body(std::move(other.body)),
      headers(std::move(other.headers)) {}

PlayFiles::Response::~Response() {
    if (fd >= 0)
        close(fd);
}

bool PlayFiles::Serves(std::string_view path) {
    return path == Path || (path.starts_with(Path) && path[Path.size()] == '/');
}

std::unique_ptr<PlayFiles> PlayFiles::Open(const std::string& root, std::string* error) {
    struct stat info {};
    if (root.empty() || stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        access(root.c_str(), R_OK | X_OK) != 0) {
        if (error != nullptr)
            *error = "--play-dir '" + root + "' is not a readable folder";
        return nullptr;
    }
    return std::unique_ptr<PlayFiles>(new PlayFiles(root));
}

std::optional<PlayFiles::Game> PlayFiles::ChooseGame(const TrackerConfig& config,
                                                     const Answers& answers, std::int64_t wanted,
                                                     std::string* error) {
    for (const auto& game : config.games) {
        if (wanted == 0 || game.gameId == wanted)
            return Game{game.gameId, game.secretKey};
    }
    for (const auto& game : answers.games) {
        std::int64_t id = 0;
        const char* end = game.gameId.data() + game.gameId.size();
        const auto [ptr, ec] = std::from_chars(game.gameId.data(), end, id);
        if (ec == std::errc() && ptr == end && (wanted == 0 || id == wanted))
            return Game{id, game.secretKey};
    }
    if (error != nullptr) {
        *error = wanted == 0
                     ? "no game is configured for the page; it plays offline"
                     : "--play-game " + std::to_string(wanted) + " is not a configured game";
    }
    return std::nullopt;
}

void PlayFiles::Configure(std::optional<Game> game, std::string fallbackOrigin) {
    std::lock_guard lock(_mutex);
    _game = std::move(game);
    _fallbackOrigin = std::move(fallbackOrigin);
}

std::string_view PlayFiles::MediaType(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> Types = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".mp3", "audio/mpeg"},
        {".woff2", "font/woff2"},
        {".data", "application/octet-stream"},
        {".bin", "application/octet-stream"},
    }};
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(base.substr(dot));
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [known, type] : Types) {
            if (extension == known)
                return type;
        }
    }
    return "application/octet-stream";
}

bool PlayFiles::IsHashedName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // The parts between the first and the last dot: name.HASH.ext or name.HASH.more.ext.
    const std::size_t first = base.find('.');
    const std::size_t last = base.rfind('.');
    if (first == std::string_view::npos || first == last)
        return false;
    std::string_view middle = base.substr(first + 1, last - first - 1);
    for (;;) {
        const std::size_t dot = middle.find('.');
        const std::string_view part = middle.substr(0, dot);
        if (part.size() >= 8 && IsHexDigits(part))
            return true;
        if (dot == std::string_view::npos)
            return false;
        middle.remove_prefix(dot + 1);
    }
}

PlayFiles::Response PlayFiles::Handle(const Request& request) const {
    if (request.method != "GET" && request.method != "HEAD") {
        Response refused = Plain(405, "only GET and HEAD are served here");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    if (request.path == Path) {
        Response moved = Plain(308, "moved to /play/");
        moved.headers.emplace_back("Location", std::string(Path) + "/");
        return moved;
    }
    std::string relative = request.path.substr(Path.size() + 1);
    if (relative.empty())
        relative = "index.html";
    if (relative == ConfigName)
        return ConfigAnswer(request);
    return FileAnswer(relative);
}

PlayFiles::Response PlayFiles::ConfigAnswer(const Request& request) const {
    std::optional<Game> game;
    std::string origin;
    {
        std::lock_guard lock(_mutex);
        game = _game;
        origin = _fallbackOrigin;
    }
    if (!game)
        return Plain(404, "no game is configured for the page; it plays offline");
    // The page talks to the origin it was loaded from, whatever name the phone used for it.
    if (UsableHost(request.host))
        origin = "https://" + request.host;
    nlohmann::ordered_json config = {
        {"gameId", game->gameId},
        {"secretKey", game->secretKey},
        {"trackerUrl", origin + std::string(TrackerService::BasePath)},
    };
    Response response;
    response.contentType = "application/json";
    response.body = config.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    AddPageHeaders(response, NeverKept);
    return response;
}

PlayFiles::Response PlayFiles::FileAnswer(const std::string& relative) const {
    if (!UsableRelative(relative))
        return Plain(404, "not found");
    const int dir = open(_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Plain(404, "not found");
    const int fd = OpenBeneath(_root, dir, relative);
    close(dir);
    if (fd < 0)
        return Plain(404, "not found");
    Response response;
    response.fd = fd;
    struct stat info {};
    // A folder is never listed, and only plain files are sent.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Plain(404, "not found");
    response.size = static_cast<std::uint64_t>(info.st_size);
    response.contentType = std::string(MediaType(relative));
    AddPageHeaders(response, IsHashedName(relative) ? LongCache : Revalidate);
    return response;
}

}  // namespace tracker
