// The component loop of every routine that fits components one after
// another on all rows (boucle, bouclep, bouclef in turn and pipelined,
// bouclemf): fit component h, cross-validate it where the routine does,
// deflate, next h.  What a component's step
// computes is the routine's own, so each keeps its arithmetic and its bits;
// the loop owns the order, the interrupt check between components and the
// count a progress report is told.
#ifndef QUORVEX_COMPONENT_LOOP_H
#define QUORVEX_COMPONENT_LOOP_H

#include <atomic>
#include <chrono>
#include <cstddef>

namespace quorvex::pls {

// How a routine's left-out fits come along, told now and then on the
// calling thread: `component` (from 1) is the last one whose fits have
// started, `fits` how many fits have ended over every component so far.
// Should the host leave from inside report (an R error or interrupt), it
// must run clean_up(clean_data) first, which stops and frees the call.
struct FitProgress {
    void (*report)(void* data, int component, std::ptrdiff_t fits, void (*clean_up)(void*),
                   void* clean_data);
    void* data;
};

// The count behind the reports.  The loop says which component runs; the
// cross-validation that waits for the fits opens a stage (at most two at a
// time, by slot) with its count of fits and the counter its fits lower as
// they end, and closes it once every one has.
class FitTally {
public:
    explicit FitTally(const FitProgress* progress);

    void start_component(int h) { component_ = h + 1; }
    void open_stage(int slot, std::ptrdiff_t fits,
                    const std::atomic<std::ptrdiff_t>* unfinished);
    void close_stage(int slot);
    // The fits ended so far, told at most every tenth of a second and only
    // when the count or the component has changed since; `now` tells
    // whatever the clock says.  clean_up (null: nothing to free) is what
    // the host must run should it leave from the report.
    void tell(void (*clean_up)(void*), void* clean_data, bool now = false);

private:
    using Clock = std::chrono::steady_clock;
    struct Open {
        std::ptrdiff_t fits = 0;
        const std::atomic<std::ptrdiff_t>* unfinished = nullptr;
    };
    const FitProgress* progress_;
    int component_ = 0;
    std::ptrdiff_t ended_ = 0;  // of the stages closed
    Open open_[2];
    int told_component_ = 0;
    std::ptrdiff_t told_ = 0;
    Clock::time_point last_told_;
};

// What a step did with its component.
enum class StepEnd {
    fitted,     // fitted, cross-validated and deflated
    exhausted,  // nothing left to fit: the loop ends, the step's finish runs
    failed,     // no work space: the loop ends at once, without finish
};

// The loop's callbacks, on the calling thread.  check (never null) is the
// host's interrupt check between components; should the host leave there,
// or from a progress report, it must run clean_up(data) first (null:
// nothing to free).  tally (null: no progress) is told after each
// component and, with every fit counted, at the end.
struct LoopHooks {
    void (*check)(void* data);
    void (*clean_up)(void* data);
    void* data;
    FitTally* tally;
};

// step.fit(h) for h = 0, 1, ... below ncomp while it returns fitted, the
// check after each component; then step.finish(h) for the h components
// fitted (unless a step failed).  Returns h.
template <typename Step>
int run_components(int ncomp, Step& step, const LoopHooks& hooks)
{
    int h = 0;
    for (; h < ncomp; ++h) {
        if (hooks.tally) hooks.tally->start_component(h);
        const StepEnd end = step.fit(h);
        if (end == StepEnd::failed) return h;
        if (end == StepEnd::exhausted) break;
        hooks.check(hooks.data);
        if (hooks.tally) hooks.tally->tell(hooks.clean_up, hooks.data);
    }
    step.finish(h);
    if (hooks.tally) hooks.tally->tell(hooks.clean_up, hooks.data, true);
    return h;
}

}  // namespace quorvex::pls

#endif
