#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Identifies one subscription of an event; 0 is never a valid token.
using EventToken = std::uint64_t;

// A multicast event. Handlers are called in subscription order. A raise calls exactly the
// handlers that were subscribed when it began: a handler may unsubscribe itself or others
// while the event is being raised (those still get this raise, like an immutable
// invocation list), and handlers subscribed during a raise wait for the next one.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    EventToken Subscribe(Handler handler) {
        auto entry = std::make_shared<Entry>(Entry{++_lastToken, std::move(handler)});
        _entries.push_back(entry);
        return entry->token;
    }

    // Subscribes a handler that runs at most once: it unsubscribes itself before it runs.
    EventToken SubscribeOnce(Handler handler) {
        auto token = std::make_shared<EventToken>(0);
        *token = Subscribe([this, token, handler = std::move(handler)](Args... args) {
            Unsubscribe(*token);
            handler(args...);
        });
        return *token;
    }

    // Subscribes a handler that decides itself when it is done: it is removed as soon as it
    // returns true. The do-after-ready pattern uses it to ignore raises it does not wait for.
    EventToken SubscribeUntil(std::function<bool(Args...)> handler) {
        auto token = std::make_shared<EventToken>(0);
        *token = Subscribe([this, token, handler = std::move(handler)](Args... args) {
            if (handler(args...))
                Unsubscribe(*token);
        });
        return *token;
    }

    // Removes the subscription; unknown tokens are ignored. Returns whether it was found.
    bool Unsubscribe(EventToken token) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->token == token) {
                _entries.erase(it);
                return true;
            }
        }
        return false;
    }

    void Raise(Args... args) {
        if (_entries.empty())
            return;
        // Copy the list so that changes made by handlers do not affect this raise.
        const std::vector<std::shared_ptr<Entry>> snapshot = _entries;
        for (const auto& entry : snapshot)
            entry->handler(args...);
    }

    std::size_t Count() const { return _entries.size(); }
    bool Empty() const { return _entries.empty(); }
    void Clear() { _entries.clear(); }

private:
    struct Entry {
        EventToken token;
        Handler handler;
    };

    std::vector<std::shared_ptr<Entry>> _entries;
    EventToken _lastToken = 0;
};

}  // namespace engine
