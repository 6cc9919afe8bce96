#pragma once

#include "net/errors.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tarvik {

// Holds one instance per type, created by its factory on first request and destroyed, newest
// first, with the registry. Lets the app root make each controller only when a screen needs it.
class LazyRegistry {
public:
    LazyRegistry() = default;
    LazyRegistry(const LazyRegistry&) = delete;
    LazyRegistry& operator=(const LazyRegistry&) = delete;
    ~LazyRegistry() { clear(); }

    // Destroys every created instance, newest first; they are made again on request.
    void clear() {
        while (!_created.empty()) {
            _slots.at(_created.back()).instance.reset();
            _created.pop_back();
        }
    }

    template <class T>
    void provide(std::function<std::unique_ptr<T>()> factory) {
        _slots[typeid(T)] =
            Slot{[f = std::move(factory)]() -> std::shared_ptr<void> { return f(); }, nullptr};
    }

    template <class T>
    T& get() {
        const auto it = _slots.find(typeid(T));
        if (it == _slots.end()) {
            throw StateError(QStringLiteral("LazyRegistry: nothing provides %1")
                                 .arg(QString::fromLatin1(typeid(T).name())));
        }
        Slot& slot = it->second;
        if (!slot.instance) {
            slot.instance = slot.make();
            _created.push_back(typeid(T));
        }
        return *static_cast<T*>(slot.instance.get());
    }

    template <class T>
    bool created() const {
        const auto it = _slots.find(typeid(T));
        return it != _slots.end() && it->second.instance != nullptr;
    }

private:
    struct Slot {
        std::function<std::shared_ptr<void>()> make;
        std::shared_ptr<void> instance;
    };
    std::unordered_map<std::type_index, Slot> _slots;
    std::vector<std::type_index> _created;
};

}  // namespace tarvik
