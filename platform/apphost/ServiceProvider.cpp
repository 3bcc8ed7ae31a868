/*
 * Makes singletons on demand from a list of registrations and tears them down again. Resolve and
 * ResolveAll search the slots under the mutex and pass a match to Create, which runs the factory
 * and notes the result in created_. Factories run with that lock held and may call back into the
 * container on the same thread, so the mutex has to be recursive. Dispose sets disposed_, after
 * which resolution throws, and then works through created_ from the back.
 */
#include "platform/apphost/ServiceProvider.h"

#include "platform/apphost/Errors.h"
#include "platform/logging/ExceptionText.h"

namespace kelvane::apphost {

std::string DemangledTypeName(const std::type_info& type) {
    return logging::DemangledTypeName(type);
}

bool ServiceCollection::Contains(std::type_index serviceType) const {
    for (const auto& d : descriptors_)
        if (d.ServiceType == serviceType) return true;
    return false;
}

std::unique_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider() const {
    return std::make_unique<ServiceProvider>(descriptors_);
}

ServiceProvider::ServiceProvider(std::vector<ServiceDescriptor> descriptors) {
    slots_.reserve(descriptors.size());
    // slots_ is filled only here, so the Slot references that Create holds stay valid while a
    // factory resolves other services.
    for (auto& d : descriptors) slots_.push_back(Slot{std::move(d), nullptr, false, false});
}

ServiceProvider::~ServiceProvider() {
    try {
        Dispose();
    } catch (...) {
        // A destructor cannot report; call Dispose() first to see disposal errors.
    }
}

std::shared_ptr<void> ServiceProvider::Create(Slot& slot) {
    // Built is tested instead of Instance because a factory may return null; that null is kept and
    // the factory is not run again.
    if (slot.Built) return slot.Instance;
    if (slot.Descriptor.Instance) {
        slot.Instance = slot.Descriptor.Instance;
        slot.Built = true;
        return slot.Instance;
    }
    // The lock is held while a factory runs, so finding Building set means the same thread has
    // come back to this slot through its own dependencies.
    if (slot.Building)
        throw InvalidOperationError("The service of type '" + slot.Descriptor.ServiceTypeName() +
                                    "' depends on itself.");
    slot.Building = true;
    CreatedService created;
    try {
        created = slot.Descriptor.Factory(*this);
    } catch (...) {
        // Without this reset, the next request after a failed factory would be reported as a cycle
        // instead of trying again.
        slot.Building = false;
        throw;
    }
    slot.Building = false;
    slot.Instance = created.Service;
    slot.Built = true;
    // A dependency resolved inside the factory was appended before this line runs, so disposing
    // from the back reaches a service before the dependencies its factory asked for.
    if (created.Service) created_.emplace_back(created.Service, created.Disposable);
    return slot.Instance;
}

std::shared_ptr<void> ServiceProvider::Resolve(const std::type_info& type, bool required) {
    std::lock_guard lock(mutex_);
    if (disposed_) throw ObjectDisposedError("ServiceProvider");
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
        if (it->Descriptor.ServiceType == type) return Create(*it);
    if (required)
        throw InvalidOperationError("No service of type '" + DemangledTypeName(type) + "' is registered.");
    return nullptr;
}

std::vector<std::shared_ptr<void>> ServiceProvider::ResolveAll(const std::type_info& type) {
    std::lock_guard lock(mutex_);
    if (disposed_) throw ObjectDisposedError("ServiceProvider");
    std::vector<std::shared_ptr<void>> result;
    for (auto& slot : slots_)
        if (slot.Descriptor.ServiceType == type)
            if (auto instance = Create(slot)) result.push_back(std::move(instance));
    return result;
}

void ServiceProvider::Dispose() {
    std::vector<std::pair<std::shared_ptr<void>, IDisposable*>> created;
    {
        std::lock_guard lock(mutex_);
        if (disposed_) return;
        disposed_ = true;
        // The list is taken out under the lock but worked through after it is released, so other
        // threads are not blocked by slow disposals.
        created.swap(created_);
        for (auto& slot : slots_) slot.Instance.reset();
    }
    std::exception_ptr failure;
    while (!created.empty()) {
        auto& [instance, disposable] = created.back();
        if (disposable) {
            try {
                disposable->Dispose();
            } catch (...) {
                // The first error is kept for the caller, and the remaining services are still
                // disposed.
                if (!failure) failure = std::current_exception();
            }
        }
        created.pop_back();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvane::apphost
