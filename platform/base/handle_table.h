// Handle values and the tables that map them to the objects they stand for (open keys, files,
// devices). Values are multiples of four, as the platform's are, and are never reused while the
// table lives, so that a stale handle is reported as invalid rather than reaching another object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

namespace qvx {

inline std::uintptr_t HandleValue(HANDLE h) {
    return reinterpret_cast<std::uintptr_t>(h);
}
inline HANDLE ToHandle(std::uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

template <class T>
class HandleTable {
  public:
    // first_value: the first handle value handed out (a multiple of four).
    explicit HandleTable(std::uintptr_t first_value = 4) : next_(first_value) {}

    std::uintptr_t insert(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        const std::uintptr_t value = next_;
        next_ += 4;
        objects_.emplace(value, std::move(object));
        return value;
    }

    // nullptr for a value that is not (or no longer) in the table.
    std::shared_ptr<T> get(std::uintptr_t value) const {
        std::lock_guard lock(mutex_);
        const auto it = objects_.find(value);
        return it == objects_.end() ? nullptr : it->second;
    }

    // Removes the entry and returns its object (nullptr when there was none).
    std::shared_ptr<T> remove(std::uintptr_t value) {
        std::lock_guard lock(mutex_);
        const auto it = objects_.find(value);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

    // Calls fn(value, object) for each entry, in handle order, outside the table's lock.
    template <class Fn>
    void for_each(Fn&& fn) const {
        std::map<std::uintptr_t, std::shared_ptr<T>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = objects_;
        }
        for (const auto& [value, object] : copy)
            fn(value, object);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::shared_ptr<T>> objects_;
    std::uintptr_t next_;
};

}  // namespace qvx
