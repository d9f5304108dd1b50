#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Identifies one subscription of an event; 0 is never a valid token.
using EventToken = std::uint64_t;

// A multicast event. Handlers are called in subscription order. A raise calls the handlers
// that were subscribed when it began and are still subscribed when their turn comes: a
// handler may unsubscribe itself or others while the event is being raised, and one that
// was removed before its turn is skipped; handlers subscribed during a raise wait for the
// next one.
//
// Move-only: a copy would share its handlers with the original, and the one-shot handlers
// would remove themselves from only one of them. The one-shot handlers hold no address of
// the event, so a moved event keeps working.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    Event(Event&&) noexcept = default;
    Event& operator=(Event&&) noexcept = default;
    // A raise in progress calls none of the handlers any more.
    ~Event() { Clear(); }

    EventToken Subscribe(Handler handler) { return Add(std::move(handler))->token; }

    // Subscribes a handler that runs at most once: it unsubscribes itself before it runs.
    EventToken SubscribeOnce(Handler handler) {
        std::shared_ptr<Entry> entry = Add(nullptr);
        std::weak_ptr<Entry> weak = entry;
        entry->handler = [weak, handler = std::move(handler)](Args... args) {
            if (std::shared_ptr<Entry> self = weak.lock())
                self->removed = true;
            handler(args...);
        };
        return entry->token;
    }

    // Subscribes a handler that decides itself when it is done: it is removed as soon as it
    // returns true. The do-after-ready pattern uses it to ignore raises it does not wait for.
    EventToken SubscribeUntil(std::function<bool(Args...)> handler) {
        std::shared_ptr<Entry> entry = Add(nullptr);
        std::weak_ptr<Entry> weak = entry;
        entry->handler = [weak, handler = std::move(handler)](Args... args) {
            if (handler(args...)) {
                if (std::shared_ptr<Entry> self = weak.lock())
                    self->removed = true;
            }
        };
        return entry->token;
    }

    // Removes the subscription; unknown tokens are ignored. Returns whether it was found.
    bool Unsubscribe(EventToken token) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->token == token && !(*it)->removed) {
                (*it)->removed = true;
                _entries.erase(it);
                return true;
            }
        }
        return false;
    }

    void Raise(Args... args) {
        Purge();
        if (_entries.empty())
            return;
        // A copy, so that subscriptions made by handlers wait for the next raise; each entry
        // is asked again before its turn, so one removed meanwhile is skipped. The entries
        // stay alive in the copy even if a handler destroys the event.
        const std::vector<std::shared_ptr<Entry>> snapshot = _entries;
        for (const auto& entry : snapshot) {
            if (!entry->removed)
                entry->handler(args...);
        }
        // Nothing of the event is touched after the last handler, which may have destroyed it.
    }

    std::size_t Count() const {
        return static_cast<std::size_t>(std::count_if(_entries.begin(), _entries.end(),
                                                      [](const auto& e) { return !e->removed; }));
    }
    bool Empty() const { return Count() == 0; }
    void Clear() {
        for (const auto& entry : _entries)
            entry->removed = true;
        _entries.clear();
    }

private:
    struct Entry {
        EventToken token = 0;
        Handler handler;
        bool removed = false;
    };

    std::shared_ptr<Entry> Add(Handler handler) {
        Purge();
        auto entry = std::make_shared<Entry>();
        entry->token = ++_lastToken;
        entry->handler = std::move(handler);
        _entries.push_back(entry);
        return entry;
    }

    // Drops the entries whose handlers removed themselves.
    void Purge() {
        std::erase_if(_entries, [](const auto& e) { return e->removed; });
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    EventToken _lastToken = 0;
};

}  // namespace engine
