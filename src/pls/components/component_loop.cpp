// The count a progress report is told: the component loop's own, shared by
// every routine that reports its left-out fits.
#include "host/strict_fp.h"
#include "pls/components/component_loop.h"
#include "pls/runner/thread_limits.h"

namespace quorvex::pls {
namespace {

// Stands in for a null clean-up, so the report can call what it is given without a check.
void nothing_to_free(void*) {}

}  // namespace

FitTally::FitTally(const FitProgress* progress) : progress_(progress), last_told_(Clock::now())
{
}

// `unfinished` is read by each tell() until the slot is closed, so it must live that long.
void FitTally::open_stage(int slot, std::ptrdiff_t fits,
                          const std::atomic<std::ptrdiff_t>* unfinished)
{
    open_[slot] = Open{fits, unfinished};
}

void FitTally::close_stage(int slot)
{
    // Credits the whole stage, whatever its counter still says.
    ended_ += open_[slot].fits;
    open_[slot] = Open{};
}

void FitTally::tell(void (*clean_up)(void*), void* clean_data, bool now)
{
    if (!progress_) return;
    const Clock::time_point at = Clock::now();
    if (!now && at - last_told_ < kTellEvery) return;
    std::ptrdiff_t fits = ended_;
    // An open stage of 100 fits with 30 unfinished adds 70.
    for (const Open& o : open_)
        if (o.unfinished) fits += o.fits - o.unfinished->load(std::memory_order_relaxed);
    // Holds even when `now` is set: an unchanged count is not told twice.
    if (fits == told_ && component_ == told_component_) return;
    told_ = fits;
    told_component_ = component_;
    last_told_ = at;
    progress_->report(progress_->data, component_, fits, clean_up ? clean_up : nothing_to_free,
                      clean_data);
}

}  // namespace quorvex::pls
