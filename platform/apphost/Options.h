#pragma once

#include "platform/apphost/Configuration.h"
#include "platform/apphost/Errors.h"
#include "platform/apphost/ServiceProvider.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apphost {

// Outcome of validating one options object.
class ValidateOptionsResult {
  public:
    static ValidateOptionsResult Success() { return ValidateOptionsResult(); }
    static ValidateOptionsResult Fail(std::vector<std::string> failures) {
        ValidateOptionsResult r;
        r.failures_ = std::move(failures);
        return r;
    }
    bool Failed() const { return !failures_.empty(); }
    const std::vector<std::string>& Failures() const { return failures_; }

  private:
    std::vector<std::string> failures_;
};

// Failure texts of the usual validation rules, each "<member>: <message>".
struct ValidationMessages {
    // "<member>: The field <displayName> must be between <minimum> and <maximum>."
    static std::string Range(std::string_view member, std::string_view displayName, std::string_view minimum,
                             std::string_view maximum) {
        return std::string(member) + ": The field " + std::string(displayName) + " must be between " +
               std::string(minimum) + " and " + std::string(maximum) + ".";
    }
    // "<member>: The <displayName> field is required."
    static std::string Required(std::string_view member, std::string_view displayName) {
        return std::string(member) + ": The " + std::string(displayName) + " field is required.";
    }
};

template <class T>
class IValidateOptions {
  public:
    virtual ~IValidateOptions() = default;
    // name is absent for the unnamed (default) instance.
    virtual ValidateOptionsResult Validate(const std::optional<std::string>& name,
                                           const T& options) const = 0;
};

// One configuration step of an options type, run in registration order when the object is made.
template <class T>
struct ConfigureOptions {
    std::function<void(T&, ServiceProvider&)> Configure;
};

// The options object of a type, made on first request: default-built, configured, then validated.
template <class T>
class IOptions {
  public:
    virtual ~IOptions() = default;
    // Raises OptionsValidationError (failures joined by "; ") when a validator fails.
    virtual const T& Value() = 0;
};

template <class T>
class OptionsManager final : public IOptions<T> {
  public:
    explicit OptionsManager(ServiceProvider& services) : services_(services) {}

    const T& Value() override {
        // A lock, not std::call_once: with mingw's threads a call_once whose first try throws leaves
        // the next one hanging, and a failed creation is tried again on the next request.
        std::lock_guard lock(mutex_);
        if (!value_) value_ = Create();
        return *value_;
    }

  private:
    std::shared_ptr<T> Create() {
        auto value = std::make_shared<T>();
        for (auto& step : services_.GetServices<ConfigureOptions<T>>())
            if (step->Configure) step->Configure(*value, services_);
        std::vector<std::string> failures;
        for (auto& validator : services_.GetServices<IValidateOptions<T>>()) {
            auto result = validator->Validate(std::nullopt, *value);
            failures.insert(failures.end(), result.Failures().begin(), result.Failures().end());
        }
        if (!failures.empty()) throw OptionsValidationError("", TypeName<T>(), std::move(failures));
        return value;
    }

    ServiceProvider& services_;
    std::mutex mutex_;
    std::shared_ptr<T> value_;
};

// A check the host runs when it starts, before any hosted service.
struct StartupValidation {
    std::function<void(ServiceProvider&)> Validate;
};

// Registers the options system for T (once).
template <class T>
ServiceCollection& AddOptions(ServiceCollection& services) {
    services.TryAddSingleton<IOptions<T>, OptionsManager<T>>();
    return services;
}

template <class T>
ServiceCollection& Configure(ServiceCollection& services,
                             std::function<void(T&, ServiceProvider&)> configure) {
    AddOptions<T>(services);
    services.AddSingleton<ConfigureOptions<T>>(
        std::make_shared<ConfigureOptions<T>>(ConfigureOptions<T>{std::move(configure)}));
    return services;
}

template <class T>
ServiceCollection& Configure(ServiceCollection& services, std::function<void(T&)> configure) {
    return Configure<T>(services,
                        std::function<void(T&, ServiceProvider&)>(
                            [configure = std::move(configure)](T& o, ServiceProvider&) { configure(o); }));
}

// Binds T from a section of the container's configuration with the given binder.
template <class T>
ServiceCollection& BindOptions(ServiceCollection& services, std::string sectionPath,
                               std::function<void(const ConfigurationSection&, T&)> bind) {
    return Configure<T>(
        services, std::function<void(T&, ServiceProvider&)>(
                      [path = std::move(sectionPath), bind = std::move(bind)](T& o, ServiceProvider& sp) {
                          auto configuration = sp.GetRequiredService<ConfigurationRoot>();
                          bind(configuration->GetSection(path), o);
                      }));
}

template <class T>
ServiceCollection& AddValidator(ServiceCollection& services, std::shared_ptr<IValidateOptions<T>> validator) {
    services.AddSingleton<IValidateOptions<T>>(std::move(validator));
    return services;
}

// Makes the host create (and so bind and validate) T when it starts.
template <class T>
ServiceCollection& ValidateOnStart(ServiceCollection& services) {
    AddOptions<T>(services);
    services.AddSingleton<StartupValidation>(std::make_shared<StartupValidation>(
        StartupValidation{[](ServiceProvider& sp) { sp.GetRequiredService<IOptions<T>>()->Value(); }}));
    return services;
}

}  // namespace kelvane::apphost
