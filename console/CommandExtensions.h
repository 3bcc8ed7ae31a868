#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "console/SymbolBinding.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/cli/Command.h"

namespace kelvane::console {

class CommandExtensions {
  public:
    // An option joins the command's options, an argument its arguments; anything else is ignored.
    static void AddSymbolToCommand(cli::Command& command, const std::shared_ptr<cli::Symbol>& symbol) {
        if (auto option = std::dynamic_pointer_cast<cli::OptionBase>(symbol)) {
            command.Add(std::move(option));
        } else if (auto argument = std::dynamic_pointer_cast<cli::ArgumentBase>(symbol)) {
            command.Add(std::move(argument));
        }
    }

    // Attaches the three bindings' symbols and an action that resolves the services on every run,
    // reads the three values and calls the handler. With one service the second value is the
    // required one; with two services the first is:
    //   handler(service, optional first, second, optional third, stop token)
    //   handler(service1, service2, first, optional second, optional third, stop token)
    template <class... TServices, class Handler, class T1, class T2, class T3>
    static cli::Command& CreateHandlerFor(cli::Command& command, apphost::ServiceProvider& provider,
                                          Handler handler, SymbolBinding<T1> first, SymbolBinding<T2> second,
                                          SymbolBinding<T3> third) {
        static_assert(sizeof...(TServices) == 1 || sizeof...(TServices) == 2, "one or two services");
        AddSymbolToCommand(command, first.Symbol());
        AddSymbolToCommand(command, second.Symbol());
        AddSymbolToCommand(command, third.Symbol());
        command.SetAction([&provider, handler, first, second, third](const cli::ParseResult& result,
                                                                     std::stop_token token) -> int {
            auto services = std::make_tuple(provider.GetRequiredService<TServices>()...);
            return std::apply(
                [&](auto&... service) {
                    if constexpr (sizeof...(TServices) == 1) {
                        auto a = first.GetValue(result);
                        auto b = second.GetRequiredValue(result);
                        auto c = third.GetValue(result);
                        return handler(*service..., std::move(a), std::move(b), std::move(c), token);
                    } else {
                        auto a = first.GetRequiredValue(result);
                        auto b = second.GetValue(result);
                        auto c = third.GetValue(result);
                        return handler(*service..., std::move(a), std::move(b), std::move(c), token);
                    }
                },
                services);
        });
        return command;
    }
};

}  // namespace kelvane::console
