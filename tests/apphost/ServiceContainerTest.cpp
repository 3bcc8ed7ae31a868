/*
 * Exercises the container on its own: registrations go into a ServiceCollection,
 * BuildServiceProvider turns them into a provider, and the tests resolve from it. They pin down
 * which registration answers, when factories run, and what is disposed in which order. The small
 * types here serve as keys and implementations, and the journal given to Tracked records
 * disposals.
 */
#include "platform/apphost/Errors.h"
#include "platform/apphost/ServiceProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::apphost {
namespace {

struct IGreeter {
    virtual ~IGreeter() = default;
    virtual std::string Greet() const = 0;
};
struct English : IGreeter {
    std::string Greet() const override { return "hello"; }
};
struct French : IGreeter {
    std::string Greet() const override { return "bonjour"; }
};

// Records its disposal in a shared journal.
struct Tracked : IDisposable {
    Tracked(std::vector<std::string>& journal, std::string name) : journal(journal), name(std::move(name)) {}
    void Dispose() override { journal.push_back(name); }
    std::vector<std::string>& journal;
    std::string name;
};
// First and Second differ from Tracked in type alone, because services are looked up by type and
// the disposal test needs three separate registrations.
struct First : Tracked {
    using Tracked::Tracked;
};
struct Second : Tracked {
    using Tracked::Tracked;
};
struct Plain {
    int value = 7;
};

TEST(ServiceContainerTest, RequiredResolutionOfAMissingServiceFailsNamingTheType) {
    ServiceCollection services;
    auto provider = services.BuildServiceProvider();
    // The optional lookup reports a missing service as null, where the required one below throws.
    EXPECT_EQ(provider->GetService<IGreeter>(), nullptr);
    try {
        provider->GetRequiredService<IGreeter>();
        FAIL() << "expected an error";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(),
                     "No service of type 'kelvane::apphost::(anonymous namespace)::IGreeter' is registered.");
    }
}

TEST(ServiceContainerTest, SingletonsAreMadeOnceAndTheLastRegistrationWins) {
    ServiceCollection services;
    int made = 0;
    // The counter shows when the factory runs. Resolving IGreeter picks French, so `made` stays 0
    // until GetServices asks for both implementations.
    services.AddSingleton<IGreeter, English>([&](ServiceProvider&) {
        ++made;
        return std::make_shared<English>();
    });
    services.AddSingleton<IGreeter, French>();
    services.AddSingleton<Plain>();
    auto provider = services.BuildServiceProvider();
    EXPECT_EQ(provider->GetRequiredService<IGreeter>()->Greet(), "bonjour");
    EXPECT_EQ(made, 0);
    auto all = provider->GetServices<IGreeter>();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->Greet(), "hello");
    // Enumeration and single resolution share one instance, and the results keep registration
    // order, so the winning last registration is also the last element.
    EXPECT_EQ(all[1], provider->GetRequiredService<IGreeter>());
    // Enumerating again must reuse the first English object, which leaves `made` at 1.
    provider->GetServices<IGreeter>();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(provider->GetRequiredService<Plain>()->value, 7);
    EXPECT_EQ(provider->GetRequiredService<Plain>(), provider->GetRequiredService<Plain>());
}

// TryAddSingleton gives way to any registration of the service type, so French is refused once
// English is there. TryAddEnumerable compares the implementation as well: it refuses the second
// English but accepts French, which makes two descriptors.
TEST(ServiceContainerTest, TryAddsOnlyWhenNothingOrNotTheSameImplementationIsRegistered) {
    ServiceCollection services;
    EXPECT_TRUE((services.TryAddSingleton<IGreeter, English>()));
    EXPECT_FALSE((services.TryAddSingleton<IGreeter, French>()));
    EXPECT_FALSE((services.TryAddEnumerable<IGreeter, English>()));
    EXPECT_TRUE((services.TryAddEnumerable<IGreeter, French>()));
    EXPECT_EQ(services.Descriptors().size(), 2u);
    EXPECT_EQ(services.BuildServiceProvider()->GetServices<IGreeter>().size(), 2u);
}

TEST(ServiceContainerTest, FactoriesResolveOtherServicesAndCyclesFailClearly) {
    struct Needs {
        std::shared_ptr<IGreeter> greeter;
    };
    struct Loop {};
    ServiceCollection services;
    services.AddSingleton<IGreeter, English>();
    services.AddSingleton<Needs>([](ServiceProvider& sp) {
        return std::make_shared<Needs>(Needs{sp.GetRequiredService<IGreeter>()});
    });
    // The factory asks for the very type it is making. The container has to notice this and throw,
    // or the call would recurse until the stack ran out.
    services.AddSingleton<Loop>([](ServiceProvider& sp) { return sp.GetRequiredService<Loop>(); });
    auto provider = services.BuildServiceProvider();
    EXPECT_EQ(provider->GetRequiredService<Needs>()->greeter->Greet(), "hello");
    EXPECT_THROW(provider->GetRequiredService<Loop>(), InvalidOperationError);
}

TEST(ServiceContainerTest, DisposesWhatItCreatedInReverseOrderOfCreation) {
    std::vector<std::string> journal;
    ServiceCollection services;
    // Registered first, created last: disposed first.
    services.AddSingleton<First>([&](ServiceProvider&) { return std::make_shared<First>(journal, "first"); });
    services.AddSingleton<Second>([&](ServiceProvider& sp) {
        // Resolving Plain inside the factory puts its creation ahead of Second's completion. Plain
        // is not disposable, so it leaves no line in the journal.
        sp.GetRequiredService<Plain>();
        return std::make_shared<Second>(journal, "second");
    });
    services.AddSingleton<Plain>();
    // Made by the test and handed over as a finished object, so the container does not dispose it,
    // even though it is resolved below.
    auto given = std::make_shared<Tracked>(journal, "given");
    services.AddSingleton<Tracked>(given);
    auto provider = services.BuildServiceProvider();
    provider->GetRequiredService<Second>();
    provider->GetRequiredService<First>();
    provider->GetRequiredService<Tracked>();
    provider->Dispose();
    // Second was created before First, so reverse order gives "first", then "second"; registration
    // order plays no part.
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
    // Disposing twice is harmless: the journal keeps its two lines. Lookups afterwards throw, even
    // the optional one that would otherwise return null.
    provider->Dispose();
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_THROW(provider->GetService<Plain>(), ObjectDisposedError);
}

}  // namespace
}  // namespace kelvane::apphost
