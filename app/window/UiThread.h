// Runs a piece of work on the user-interface thread and hands its result
// back. Worker threads never touch a window: they call through here, which
// queues the work to the application's event loop and waits until it has
// run there. On the user-interface thread the work runs at once.
//
// The waiting thread must not be one the user-interface thread itself waits
// for; the converter's worker and pollers are never waited for by the
// window.
#pragma once

#include <wx/app.h>
#include <wx/thread.h>

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

template <class Work>
auto runOnUiThread(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    if (wxThread::IsMain() || !wxTheApp) return work();
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    wxTheApp->CallAfter([&work, &promise] {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise.set_value();
            } else {
                promise.set_value(work());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return future.get();
}
