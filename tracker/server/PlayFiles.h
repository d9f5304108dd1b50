#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tracker {

struct TrackerConfig;
struct Answers;

// The browser build of the game, served from a folder under /play/, and the page's
// configuration (/play/config.json: the game, its secret and this tracker's address), so a
// phone that opens the page needs nothing typed. Files never come from outside the folder:
// no "..", no hidden names, no symbolic link that leads out, no folder listed. Every answer
// isolates the page (same-origin scripts and WebAssembly only, cross-origin isolation for
// threads). Safe to call from many threads.
class PlayFiles {
public:
    static constexpr std::string_view Path = "/play";
    static constexpr std::string_view ConfigName = "config.json";

    struct Request {
        std::string method;
        // The decoded path, /play included.
        std::string path;
        // The Host header the browser sent; the page's tracker is the origin it came from.
        std::string host;
    };

    struct Response {
        int status = 200;
        std::string contentType = "text/plain; charset=utf-8";
        // A file to send (owned by the response until handed on) or, when -1, the body.
        int fd = -1;
        std::uint64_t size = 0;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;

        Response() = default;
        Response(Response&& other) noexcept;
        Response& operator=(Response&&) = delete;
        ~Response();
        // Gives the file to the caller, which closes it.
        int ReleaseFd() { return std::exchange(fd, -1); }
    };

    struct Game {
        std::int64_t gameId = 0;
        std::string secretKey;
    };

    // Whether a path is the page's rather than the protocol's or the dashboard's.
    static bool Serves(std::string_view path);

    // `root` must be a readable folder; it is opened by name on every request, so a rebuilt
    // folder is served at once.
    [[nodiscard]] static std::unique_ptr<PlayFiles> Open(const std::string& root,
                                                         std::string* error);

    // The game the page plays: `wanted` (0 for the configuration's first, or else the answers
    // file's first). std::nullopt with a reason when that game is not there.
    [[nodiscard]] static std::optional<Game> ChooseGame(const TrackerConfig& config,
                                                        const Answers& answers, std::int64_t wanted,
                                                        std::string* error);

    // The game config.json names; without one config.json is 404 and the page plays offline.
    // `fallbackOrigin` ("https://HOST:PORT") is used when a request's Host is unusable.
    void Configure(std::optional<Game> game, std::string fallbackOrigin);

    Response Handle(const Request& request) const;

    // The media type of a file by its extension; unknown ones are plain bytes.
    static std::string_view MediaType(std::string_view name);
    // Whether a file name carries a content hash (a part of 8 or more hexadecimal digits
    // between dots, as in slimefarm.3f2a9c1d.wasm), so it never changes and may be kept.
    static bool IsHashedName(std::string_view name);

private:
    explicit PlayFiles(std::string root) : _root(std::move(root)) {}
    Response ConfigAnswer(const Request& request) const;
    Response FileAnswer(const std::string& relative) const;

    const std::string _root;
    mutable std::mutex _mutex;
    std::optional<Game> _game;
    std::string _fallbackOrigin;
};

}  // namespace tracker
