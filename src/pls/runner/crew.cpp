// The crew of idle workers that shares out the products of the last fits.
// The owner posts a job by raising the ticket to a new generation; each part
// is then taken exactly once, by whoever first raises that part's claim to
// the job's generation.  A thread that read the ticket of a job already
// finished holds an older generation, which can no longer raise any claim,
// so it never runs a part of the wrong job.  The owner waits until every
// part is done before it posts the next job, so fn_ and args_ stay as posted
// while anyone runs a part of them.
//
// Each helper starts with a part of its own (the owner with part 0): with an
// unchanged crew every job's part k goes to the same thread, whose slice of
// X then stays in its cache from one pass to the next instead of moving
// between cores.
#include "host/strict_fp.h"
#include "pls/runner/crew.h"

#include <thread>

namespace quorvex::pls {
namespace {

// A short pause while spinning; after many in a row, the processor goes to
// whatever else wants it, so that spinning never starves the thread being
// waited for.
inline void relax(int& spins)
{
    if (++spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        return;
    }
    spins = 0;
    std::this_thread::yield();
}

constexpr int kPartsBits = 8;
constexpr std::uint64_t kPartsMask = (std::uint64_t{1} << kPartsBits) - 1;

}  // namespace

void Crew::take_parts(std::uint64_t generation, int parts, int first)
{
    for (int i = 0; i < parts; ++i) {
        const int k = (first + i) % parts;
        std::atomic<std::uint64_t>& claim = claims_[k].generation;
        std::uint64_t seen = claim.load(std::memory_order_relaxed);
        bool mine = false;
        while (seen < generation && !mine)
            mine = claim.compare_exchange_weak(seen, generation, std::memory_order_acq_rel,
                                               std::memory_order_relaxed);
        if (!mine) continue;
        fn_(args_, k, parts);
        left_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void Crew::share(Part fn, void* args, int max_parts)
{
    bool expected = false;
    const int helping = helpers();
    int parts = helping + 1;
    if (parts > max_parts) parts = max_parts;
    if (parts > kMostParts) parts = kMostParts;
    if (helping == 0 || parts <= 1 ||
        !owned_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        fn(args, 0, 1);
        return;
    }
    fn_ = fn;
    args_ = args;
    left_.store(parts, std::memory_order_relaxed);
    const std::uint64_t generation = ++generation_;
    ticket_.store((generation << kPartsBits) | static_cast<std::uint64_t>(parts),
                  std::memory_order_release);
    take_parts(generation, parts, 0);
    int spins = 0;
    while (left_.load(std::memory_order_acquire) > 0) relax(spins);
    owned_.store(false, std::memory_order_release);
}

void Crew::help_until(const std::atomic<bool>& done, const std::atomic<int>* news, int seen)
{
    // Helpers are numbered in the order they join; part 0 is the owner's.
    const int own = waiting_.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t finished = ticket_.load(std::memory_order_acquire) >> kPartsBits;
    int spins = 0;
    while (!done.load(std::memory_order_acquire) &&
           !(news && news->load(std::memory_order_acquire) != seen)) {
        const std::uint64_t t = ticket_.load(std::memory_order_acquire);
        const std::uint64_t generation = t >> kPartsBits;
        if (generation == finished) {
            relax(spins);
            continue;
        }
        spins = 0;
        finished = generation;
        const int parts = static_cast<int>(t & kPartsMask);
        take_parts(generation, parts, own % parts);
    }
    waiting_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace quorvex::pls
