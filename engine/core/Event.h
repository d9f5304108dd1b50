#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Identifies one subscription of an event; 0 is never a valid token. Tokens are unique in
// the process, not just in their event: a holder that outlives its event's engine and
// unsubscribes from the next engine's event of the same name removes nothing there.
using EventToken = std::uint64_t;

inline EventToken NextEventToken() {
    // Main thread only, like every event.
    static EventToken last = 0;
    return ++last;
}

namespace detail {
// What a subscription knows of its entry in an event, whatever the event's arguments.
struct EventEntryState {
    EventToken token = 0;
    bool removed = false;
};
}  // namespace detail

// A subscription that ends when this object goes or is reset, whichever of the two, the holder
// or the event, goes first: an owner keeps one per handler it attaches, captures itself in the
// handler, and needs neither a guard that it still lives nor a call in its destructor. Ending
// it during a raise skips the handler if its turn has not come yet, as Unsubscribe does.
// A copy starts with no subscription, so an owner copied whole (a component cloned from a
// template) subscribes on its own rather than sharing the original's handler, which calls
// the original. Main thread only, like every event.
class Subscription {
public:
    Subscription() = default;
    Subscription(const Subscription&) noexcept {}
    Subscription& operator=(const Subscription& other) noexcept {
        if (this != &other)
            Reset();
        return *this;
    }
    Subscription(Subscription&& other) noexcept : _entry(std::move(other._entry)) {
        other._entry.reset();
    }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _entry = std::move(other._entry);
            other._entry.reset();
        }
        return *this;
    }
    ~Subscription() { Reset(); }

    // Ends the subscription now; the handler is never called again.
    void Reset() {
        if (std::shared_ptr<detail::EventEntryState> entry = _entry.lock())
            entry->removed = true;
        _entry.reset();
    }
    // Whether the handler is still subscribed (a one-shot handler that ran is not).
    bool Active() const {
        const std::shared_ptr<detail::EventEntryState> entry = _entry.lock();
        return entry != nullptr && !entry->removed;
    }

private:
    template <class... Args>
    friend class Event;
    explicit Subscription(std::weak_ptr<detail::EventEntryState> entry)
        : _entry(std::move(entry)) {}

    std::weak_ptr<detail::EventEntryState> _entry;
};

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
    // Subscribes a handler for as long as the returned subscription lives.
    [[nodiscard]] Subscription SubscribeScoped(Handler handler) {
        return Subscription(Add(std::move(handler)));
    }
    // Ties a subscription made by token (a one-shot or until-done handler) to an owner; an
    // unknown or ended token gives an empty subscription.
    [[nodiscard]] Subscription Hold(EventToken token) {
        for (const auto& entry : _entries) {
            if (entry->token == token && !entry->removed)
                return Subscription(entry);
        }
        return Subscription();
    }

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
    struct Entry : detail::EventEntryState {
        Handler handler;
    };

    std::shared_ptr<Entry> Add(Handler handler) {
        Purge();
        auto entry = std::make_shared<Entry>();
        entry->token = NextEventToken();
        entry->handler = std::move(handler);
        _entries.push_back(entry);
        return entry;
    }

    // Drops the entries whose handlers removed themselves.
    void Purge() {
        std::erase_if(_entries, [](const auto& e) { return e->removed; });
    }

    std::vector<std::shared_ptr<Entry>> _entries;
};

}  // namespace engine
