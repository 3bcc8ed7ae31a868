#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::apphost {

// How a pool makes objects and readies returned ones; Return answers whether to keep the object.
template <class T>
class IPooledObjectPolicy {
  public:
    virtual ~IPooledObjectPolicy() = default;
    virtual std::unique_ptr<T> Create() = 0;
    virtual bool Return(T& object) = 0;
};

// A thread-safe pool keeping at most MaximumRetained returned objects.
template <class T>
class ObjectPool {
  public:
    ObjectPool(std::shared_ptr<IPooledObjectPolicy<T>> policy, std::size_t maximumRetained)
        : policy_(std::move(policy)), maximumRetained_(maximumRetained) {}

    std::unique_ptr<T> Get() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto object = std::move(free_.back());
                free_.pop_back();
                return object;
            }
        }
        return policy_->Create();
    }
    void Return(std::unique_ptr<T> object) {
        if (!object || !policy_->Return(*object)) return;
        std::lock_guard lock(mutex_);
        if (free_.size() < maximumRetained_) free_.push_back(std::move(object));
    }

  private:
    std::shared_ptr<IPooledObjectPolicy<T>> policy_;
    std::size_t maximumRetained_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
};

// Makes pools that keep up to twice as many objects as the machine has processors.
class ObjectPoolProvider {
  public:
    std::size_t MaximumRetained = 2 * std::max(1u, std::thread::hardware_concurrency());

    template <class T>
    std::shared_ptr<ObjectPool<T>> Create(std::shared_ptr<IPooledObjectPolicy<T>> policy) const {
        return std::make_shared<ObjectPool<T>>(std::move(policy), MaximumRetained);
    }
};

// Text builders start with InitialCapacity; one that grew beyond MaximumRetainedCapacity is dropped,
// others are cleared on return.
class StringBuilderPooledObjectPolicy final : public IPooledObjectPolicy<std::string> {
  public:
    std::size_t InitialCapacity = 100;
    std::size_t MaximumRetainedCapacity = 4096;

    std::unique_ptr<std::string> Create() override {
        auto text = std::make_unique<std::string>();
        text->reserve(InitialCapacity);
        return text;
    }
    bool Return(std::string& text) override {
        if (text.capacity() > MaximumRetainedCapacity) return false;
        text.clear();
        return true;
    }
};

}  // namespace kelvane::apphost
