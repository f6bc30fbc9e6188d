// The one thread runtime of the library: the workers of one call (the
// per-component schemes' team, the whole models with or without missing
// cells), started together, each counted off as it ends, waited for on the
// calling thread with the host's check between waits, stopped between
// passes and joined.
//
// The host's check may only run on the calling thread and may never return.
// So the calling thread waits a few milliseconds at a time and checks in
// between; should the host leave, the caller's clean-up raises `stop`,
// which the workers see between passes (check() throws Stopped there,
// stopped() says so), and joins them before it frees anything.  The pool
// lives in the call's state on the heap, so that the clean-up finds it
// whole; it frees nothing on its own destruction, and the frames in between
// hold nothing to destroy.
#ifndef QUORVEX_WORKER_POOL_H
#define QUORVEX_WORKER_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

namespace quorvex::pls {

class WorkerPool {
public:
    // Thrown on a worker between passes once the pool is stopped; caught
    // where the worker starts, so it never leaves the library.
    struct Stopped {};

    std::atomic<bool> stop{false};

    // The first of most, most / 2, ..., 1 workers for which fits(workers)
    // finds memory, or 0: fewer workers when memory is short, down to the
    // calling thread alone.
    template <typename Fits>
    static int most_that_fit(int most, Fits fits)
    {
        int workers = most;
        for (; workers >= 1; workers /= 2)
            if (fits(workers)) break;
        return workers;
    }

    // Up to `workers` threads, thread w running work(data, w); none for
    // fewer than two or without memory for them.  Should a thread fail to
    // start, the ones there take every segment, and short_by(data, missing)
    // hears how many are missing.  Returns how many started.
    template <typename Data>
    int start(int workers, void (*work)(Data*, int), Data* data,
              void (*short_by)(Data*, int) = nullptr)
    {
        if (workers >= 2) threads_ = new (std::nothrow) std::thread[static_cast<std::size_t>(workers)];
        if (threads_) {
            running_.store(workers, std::memory_order_relaxed);
            try {
                for (; started_ < workers; ++started_)
                    threads_[started_] = std::thread(Launch<Data>{work, data, started_});
            } catch (...) {
                running_.fetch_sub(workers - started_, std::memory_order_relaxed);
                if (short_by) short_by(data, workers - started_);
            }
        }
        return started_;
    }

    int started() const { return started_; }

    // On a worker, last of all: it has ended.
    void ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.fetch_sub(1, std::memory_order_relaxed);
        ended_.notify_all();
    }

    // On the calling thread: waits `every` at a time until every worker has
    // ended, running between() after each wait that ends with some still
    // running; then joins them.
    template <typename Between>
    void wait(std::chrono::milliseconds every, Between between)
    {
        const auto done = [this] { return running_.load(std::memory_order_relaxed) == 0; };
        wait_until(mutex_, ended_, every, done, between);
        join();
    }

    // On the calling thread: waits on `changed` `every` at a time until
    // done() holds, running between() after each wait that ends without it.
    // done() runs with `mutex` held, the mutex under which the workers
    // change what it reads and notify `changed`.
    template <typename Done, typename Between>
    static void wait_until(std::mutex& mutex, std::condition_variable& changed,
                           std::chrono::milliseconds every, Done done, Between between)
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (changed.wait_for(lock, every, done)) return;
            }
            between();
        }
    }

    void join()
    {
        for (int w = 0; w < started_; ++w) threads_[w].join();
        delete[] threads_;
        threads_ = nullptr;
        started_ = 0;
    }

    // A pass check for the workers: `data` is the pool.
    static void check(void* data)
    {
        if (stopped(data)) throw Stopped{};
    }
    // The same for the workers whose passes end by their answer instead.
    static bool stopped(void* data)
    {
        return static_cast<WorkerPool*>(data)->stop.load(std::memory_order_relaxed);
    }

private:
    template <typename Data>
    struct Launch {
        void (*work)(Data*, int);
        Data* data;
        int w;
        void operator()() const { work(data, w); }
    };

    std::thread* threads_ = nullptr;
    int started_ = 0;
    std::atomic<int> running_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
};

}  // namespace quorvex::pls

#endif
