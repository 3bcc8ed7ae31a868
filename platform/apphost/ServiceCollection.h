#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace kelvane::apphost {

class ServiceProvider;

// Services the container created and that hold resources are disposed in reverse order of creation.
class IDisposable {
  public:
    virtual ~IDisposable() = default;
    virtual void Dispose() = 0;
};

std::string DemangledTypeName(const std::type_info& type);
template <class T>
std::string TypeName() {
    return DemangledTypeName(typeid(T));
}

// An instance the container made: the service pointer (to the service type) and its disposable part.
struct CreatedService {
    std::shared_ptr<void> Service;
    IDisposable* Disposable = nullptr;
};

// One singleton registration: a factory, or an instance made elsewhere (which the container holds
// but does not dispose).
struct ServiceDescriptor {
    std::type_index ServiceType;
    std::type_index ImplementationType;
    const std::type_info* ServiceTypeInfo;  // named only when an error needs it: naming costs start-up time
    std::function<CreatedService(ServiceProvider&)> Factory;
    std::shared_ptr<void> Instance;

    std::string ServiceTypeName() const { return DemangledTypeName(*ServiceTypeInfo); }
};

template <class TImpl>
concept ProviderConstructible = std::is_constructible_v<TImpl, ServiceProvider&>;

// The list of singleton registrations a container is built from. Later registrations of a service
// type win for single resolution; GetServices returns all of them in registration order.
class ServiceCollection {
  public:
    template <class TService, class TImpl = TService>
    using Factory = std::type_identity_t<std::function<std::shared_ptr<TImpl>(ServiceProvider&)>>;

    // Registers a factory that runs on first resolution.
    template <class TService, class TImpl = TService>
    ServiceCollection& AddSingleton(Factory<TService, TImpl> factory) {
        static_assert(std::is_convertible_v<TImpl*, TService*>,
                      "the implementation must derive from the service");
        descriptors_.push_back(MakeDescriptor<TService, TImpl>(std::move(factory)));
        return *this;
    }
    // Registers TImpl built from the provider (a constructor taking ServiceProvider&) or default-built.
    template <class TService, class TImpl = TService>
    ServiceCollection& AddSingleton() {
        return AddSingleton<TService, TImpl>(DefaultFactory<TImpl>());
    }
    // Registers an object made elsewhere; the container holds it but does not dispose it.
    template <class TService>
    // A const service type (AddSingleton<const T>) is resolved as GetService<const T>().
    ServiceCollection& AddSingleton(std::shared_ptr<TService> instance) {
        using Mutable = std::remove_const_t<TService>;
        descriptors_.push_back(ServiceDescriptor{
            typeid(TService),
            typeid(TService),
            &typeid(TService),
            {},
            std::static_pointer_cast<void>(std::const_pointer_cast<Mutable>(std::move(instance)))});
        return *this;
    }

    // Adds the registration only if the service type has none yet; returns whether it was added.
    template <class TService, class TImpl = TService>
    bool TryAddSingleton(Factory<TService, TImpl> factory) {
        if (Contains<TService>()) return false;
        AddSingleton<TService, TImpl>(std::move(factory));
        return true;
    }
    template <class TService, class TImpl = TService>
    bool TryAddSingleton() {
        return TryAddSingleton<TService, TImpl>(DefaultFactory<TImpl>());
    }
    // Adds the registration unless the same implementation is already registered for the service type.
    template <class TService, class TImpl = TService>
    bool TryAddEnumerable(Factory<TService, TImpl> factory) {
        for (const auto& d : descriptors_)
            if (d.ServiceType == typeid(TService) && d.ImplementationType == typeid(TImpl)) return false;
        AddSingleton<TService, TImpl>(std::move(factory));
        return true;
    }
    template <class TService, class TImpl = TService>
    bool TryAddEnumerable() {
        return TryAddEnumerable<TService, TImpl>(DefaultFactory<TImpl>());
    }

    template <class TService>
    bool Contains() const {
        return Contains(typeid(TService));
    }
    bool Contains(std::type_index serviceType) const;
    const std::vector<ServiceDescriptor>& Descriptors() const { return descriptors_; }

    // The container over a copy of the registrations.
    std::unique_ptr<ServiceProvider> BuildServiceProvider() const;

  private:
    template <class TImpl>
    static Factory<TImpl, TImpl> DefaultFactory() {
        if constexpr (ProviderConstructible<TImpl>)
            return [](ServiceProvider& sp) { return std::make_shared<TImpl>(sp); };
        else
            return [](ServiceProvider&) { return std::make_shared<TImpl>(); };
    }

    template <class TService, class TImpl>
    static ServiceDescriptor MakeDescriptor(Factory<TService, TImpl> factory) {
        ServiceDescriptor d{typeid(TService), typeid(TImpl), &typeid(TService), {}, nullptr};
        d.Factory = [factory = std::move(factory)](ServiceProvider& sp) -> CreatedService {
            std::shared_ptr<TImpl> impl = factory(sp);
            CreatedService created;
            if (!impl) return created;
            if constexpr (std::is_polymorphic_v<TImpl>)
                created.Disposable = dynamic_cast<IDisposable*>(impl.get());
            created.Service = std::static_pointer_cast<void>(std::shared_ptr<TService>(std::move(impl)));
            return created;
        };
        return d;
    }

    std::vector<ServiceDescriptor> descriptors_;
};

}  // namespace kelvane::apphost
