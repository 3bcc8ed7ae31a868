#pragma once

#include <memory>
#include <string_view>

#include "VornAppServiceFixtures.h"
#include "hosting/VornAppService.h"
#include "platform/apphost/Configuration.h"
#include "platform/logging/LoggerFactory.h"
#include "platform/logging/MemoryLoggerProvider.h"

namespace kelvane::hosting {

// Services that log into memory, for the tests of what outlives them.
struct Logged {
    std::shared_ptr<logging::MemoryLoggerProvider> memory = std::make_shared<logging::MemoryLoggerProvider>();

    std::unique_ptr<VornAppService> MakeService(std::shared_ptr<IFireAndForgetHost> registry) const {
        auto factory = std::make_shared<logging::LoggerFactory>(
            std::vector<std::shared_ptr<logging::ILoggerProvider>>{memory});
        apphost::HostEnvironment environment("App", "Production", "/");
        return std::make_unique<VornAppService>(environment, TestVersion(),
                                                apphost::ConfigurationBuilder().Build(), factory,
                                                std::move(registry), TestBuildRecords());
    }

    std::size_t Count(std::string_view event) const {
        std::size_t n = 0;
        for (const auto& r : memory->Records()) n += r.Event.Name == event;
        return n;
    }
};

}  // namespace kelvane::hosting
