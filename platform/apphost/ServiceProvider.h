#pragma once

#include "platform/apphost/ServiceCollection.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kelvane::apphost {

// The container: one instance per registration, made on first request and owned until Dispose.
// Resolution is thread-safe; factories may resolve other services.
class ServiceProvider {
  public:
    explicit ServiceProvider(std::vector<ServiceDescriptor> descriptors);
    ~ServiceProvider();
    ServiceProvider(const ServiceProvider&) = delete;
    ServiceProvider& operator=(const ServiceProvider&) = delete;

    // The last registration of T, or nullptr when there is none.
    template <class T>
    std::shared_ptr<T> GetService() {
        return std::static_pointer_cast<T>(Resolve(typeid(T), false));
    }
    // As GetService, but fails with "No service of type '<T>' is registered." when there is none.
    template <class T>
    std::shared_ptr<T> GetRequiredService() {
        return std::static_pointer_cast<T>(Resolve(typeid(T), true));
    }
    // Every registration of T in registration order.
    template <class T>
    std::vector<std::shared_ptr<T>> GetServices() {
        std::vector<std::shared_ptr<T>> result;
        for (auto& p : ResolveAll(typeid(T))) result.push_back(std::static_pointer_cast<T>(p));
        return result;
    }

    // Disposes what the container created, last created first, and releases every instance.
    // Later calls do nothing; resolution after disposal fails.
    void Dispose();

  private:
    struct Slot {
        ServiceDescriptor Descriptor;
        std::shared_ptr<void> Instance;
        bool Building = false;
        bool Built = false;
    };

    std::shared_ptr<void> Resolve(const std::type_info& type, bool required);
    std::vector<std::shared_ptr<void>> ResolveAll(const std::type_info& type);
    std::shared_ptr<void> Create(Slot& slot);

    std::recursive_mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::pair<std::shared_ptr<void>, IDisposable*>> created_;  // in creation order
    bool disposed_ = false;
};

}  // namespace kelvane::apphost
