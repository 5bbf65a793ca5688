#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvane::platform {

// Runs `work` on a thread of its own and returns the future of its result.
//
// For the calls the UI thread must never make itself (the status of a job's
// root, the mount table): on a hard-mounted share that stops answering, one of
// them can block for minutes. Each call gets a new thread, so a call stuck on
// one share never delays a later call about another, and nobody ever waits for
// the thread: it is detached, and ends when its call returns. A result that
// arrives when nobody wants it any more is dropped with its future (a watcher
// owned by an object that is gone hears nothing). Starting a thread costs some
// tens of microseconds: fine for calls made once per run or per poll, not per
// file.
//
// `work` must not throw (it reports failures in its result); its captures must stay valid on their own (copies,
// shared pointers), since the caller may be gone when it runs.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnOwnThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    try {
        std::thread([promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
            promise->finish();
        }).detach();
    } catch (...) {
        // No thread to be had (the process's limit): the caller hears it
        // through the future, as it would hear a failed call.
        promise->setException(std::current_exception());
        promise->finish();
    }
    return future;
}

}  // namespace corvane::platform
