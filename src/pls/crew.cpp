// The crew of idle workers that shares out the products of the last fits.
// The owner posts a job by moving the ticket to a new generation with part
// 0 next; helpers and the owner take parts by incrementing the ticket, so a
// part is taken exactly once and a ticket from an older generation is never
// mistaken for the current job.  The owner waits until every part is done
// before it posts the next job, so fn_, args_ and parts_ stay as posted
// while anyone runs a part of them.
#include "pls/cv_problem.h"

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

}  // namespace

// A ticket: the next part in the low 32 bits, the job's part count in the
// next 8, its generation above.  Everything a helper needs to know about a
// part comes from the one increment that takes it: a part below the count is
// of a job still unfinished, whose fn_ and args_ the owner cannot yet have
// replaced.
namespace {

constexpr int kPartsShift = 32;
constexpr int kGenerationShift = 40;

inline int part_of(std::uint64_t t) { return static_cast<int>(t & 0xffffffffu); }
inline int parts_of(std::uint64_t t) { return static_cast<int>((t >> kPartsShift) & 0xffu); }
inline std::uint64_t generation_of(std::uint64_t t) { return t >> kGenerationShift; }

}  // namespace

bool Crew::run_one()
{
    const std::uint64_t t = ticket_.fetch_add(1, std::memory_order_acq_rel);
    const int parts = parts_of(t);
    if (part_of(t) >= parts) return false;
    fn_(args_, part_of(t), parts);
    left_.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void Crew::share(Part fn, void* args, int max_parts)
{
    bool expected = false;
    const int helping = helpers();
    int parts = 4 * (helping + 1);
    if (parts > max_parts) parts = max_parts;
    if (parts > 255) parts = 255;
    if (helping == 0 || parts <= 1 ||
        !owned_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        fn(args, 0, 1);
        return;
    }
    fn_ = fn;
    args_ = args;
    left_.store(parts, std::memory_order_relaxed);
    const std::uint64_t generation =
        generation_of(ticket_.load(std::memory_order_relaxed)) + 1;
    ticket_.store((generation << kGenerationShift) |
                      (static_cast<std::uint64_t>(parts) << kPartsShift),
                  std::memory_order_release);
    while (run_one()) {
    }
    int spins = 0;
    while (left_.load(std::memory_order_acquire) > 0) relax(spins);
    owned_.store(false, std::memory_order_release);
}

void Crew::help_until(const std::atomic<bool>& done)
{
    waiting_.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t finished = generation_of(ticket_.load(std::memory_order_acquire));
    int spins = 0;
    while (!done.load(std::memory_order_acquire)) {
        const std::uint64_t t = ticket_.load(std::memory_order_acquire);
        if (generation_of(t) == finished || part_of(t) >= parts_of(t)) {
            relax(spins);
            continue;
        }
        spins = 0;
        if (!run_one()) finished = generation_of(t);
    }
    waiting_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace quorvex::pls
