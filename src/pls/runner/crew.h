// The crew: the workers of one call's pool that have no fit left, helping
// the others with their products.  It starts no threads of its own.
#ifndef QUORVEX_CREW_H
#define QUORVEX_CREW_H

#include <atomic>
#include <cstdint>

namespace quorvex::pls {

// Workers left without fits, lending a hand with the big products of the
// fits still running: the owner of a job splits it into parts, one per
// thread at hand, and every thread takes its own part first (the same part
// of every job, so that its slice of the matrix stays in its own cache),
// then any part still left.  One job at a time; a second would-be owner
// does its job alone.
class Crew {
public:
    using Part = void (*)(void* args, int part, int parts);

    // At most this many parts to a job.
    static constexpr int kMostParts = 64;

    int helpers() const { return waiting_.load(std::memory_order_relaxed); }

    // Runs parts 0..parts-1 of fn(args, ., parts), with up to max_parts parts,
    // on the crew and the calling thread; returns when every part is done.
    void share(Part fn, void* args, int max_parts);

    // Helps with every job posted until `done` turns true or `news` (may be
    // null) is no longer `seen`.
    void help_until(const std::atomic<bool>& done, const std::atomic<int>* news = nullptr,
                    int seen = 0);

private:
    // Runs every part of job `generation` (of `parts`) that nobody has
    // taken yet, starting with part `first`.
    void take_parts(std::uint64_t generation, int parts, int first);

    // The generation of the job whose part it last was: a part is taken by
    // raising it to the current job's, which a thread still holding an
    // older job's number cannot do.
    struct alignas(64) Claim {
        std::atomic<std::uint64_t> generation{0};
    };

    std::atomic<int> waiting_{0};
    std::atomic<bool> owned_{false};
    // The posted job: its generation above the low 8 bits, its part count in
    // them.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<int> left_{0};
    std::uint64_t generation_ = 0;  // the owner's, under owned_
    Part fn_ = nullptr;
    void* args_ = nullptr;
    Claim claims_[kMostParts];
};

}  // namespace quorvex::pls

#endif
