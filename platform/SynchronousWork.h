#pragma once
// Shared by the queues: running work elsewhere and waiting for it, with its result and
// its exception carried back to the waiting caller.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace brinkvault::platform {

// Hands `work` to `submit` (which runs it later on another thread) and blocks until it
// has run; an exception it throws is rethrown here.
void submitAndWait(const std::function<void(std::function<void()>)>& submit, const std::function<void()>& work);

// Runs `work` through `runSynchronously` (a blocking runner of void() work) and returns
// what it returned.
template <class Work, class Runner>
std::invoke_result_t<Work&> invokeSynchronously(Runner&& runSynchronously, Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        runSynchronously([&] { work(); });
    } else {
        std::optional<Result> result;
        runSynchronously([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace brinkvault::platform
