// The limits the threaded routines share (the team of the per-component
// schemes, the whole models, the whole models with missing cells, the
// progress tally), so that one number holds for all of them.
#ifndef QUORVEX_THREAD_LIMITS_H
#define QUORVEX_THREAD_LIMITS_H

#include <chrono>
#include <cstddef>

namespace quorvex::pls {

// More workers than this are not started, whatever the caller asks.
constexpr int kMostThreads = 256;
// How often the calling thread runs the host's check while its workers run:
// often enough that an interrupt is felt at once, seldom enough to cost
// nothing beside a pass.
constexpr auto kCheckEvery = std::chrono::milliseconds(4);
// Below this many entries of X a single set of lanes is not worth a crew:
// sharing its products out costs more than it saves.
constexpr std::ptrdiff_t kCrewWorth = std::ptrdiff_t{1} << 14;
// How often a progress report is told: often enough for a bar to move
// smoothly, seldom enough that an R function told each time costs nothing
// measurable.
constexpr auto kTellEvery = std::chrono::milliseconds(100);

}  // namespace quorvex::pls

#endif
