// The instruction sets the library keeps copies of its vector code for, and
// one table of routines per set, as BLIS keeps one kernel table per
// architecture.  Each set's source (isa_baseline.cpp, isa_avx2.cpp,
// isa_avx512.cpp) compiles the lanes, the whole models' lanes and the
// missing-cell vectors for its set and fills its table with the routines it
// has a copy of; the table the library runs is composed once, from the
// baseline's up through every wider set the processor runs, each wider copy
// taking the place of a narrower one.  The routines' pointer types are
// LaneRun, ModelRun, ModelMeans (lane_entry.h) and MissingSegmentFit
// (engine.h).
#ifndef QUORVEX_ISA_TABLE_H
#define QUORVEX_ISA_TABLE_H

#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"

namespace quorvex::pls {

// `plain` is the baseline set once more, at the lane counts only the wider
// sets have (isa_plain.cpp): every processor runs it, and the library
// chooses it only when QUORVEX_COPIES=plain is set.
enum class Isa { baseline, avx2, avx512, plain };
constexpr Isa kEveryIsa[] = {Isa::baseline, Isa::avx2, Isa::avx512, Isa::plain};

// Whether this processor runs code built for `isa`, read off it once.
bool processor_runs(Isa isa);
const char* isa_name(Isa isa);
// Whether the library runs the plain copies in place of the wider sets'
// (QUORVEX_COPIES=plain in the environment when the table is composed).
bool plain_copies_chosen();
// Whether the library composes its table from `isa`'s copies.
bool isa_chosen(Isa isa);

// Each routine by its lane count: entry k for 2 << k lanes (for the
// missing-cell models, 2 << k lanes to a vector).  Null where the set has
// no copy of its own of that width.
constexpr int kLaneSlots = 3;
constexpr int lane_slot(int lanes) { return lanes == 2 ? 0 : lanes == 4 ? 1 : lanes == 8 ? 2 : -1; }
constexpr int slot_lanes(int slot) { return 2 << slot; }

struct IsaTable {
    LaneRun lanes[kLaneSlots];
    ModelRun models[kLaneSlots];
    // The column means' sweep; the widest present is the one run.
    ModelMeans means[kLaneSlots];
    // The missing-cell models in vector form; the widest present is the one run.
    MissingSegmentFit missing[kLaneSlots];
    // The fewest lanes worth running whole models in (0: as the narrower
    // sets have it): 4 where four lanes are one register, which costs less
    // per pass than two lanes of the baseline's.
    int narrowest_models;
};

// The table of `isa`'s own copies, or null where the compiler could not
// build them.
const IsaTable* isa_table(Isa isa);
// The routines this process runs: the widest copy of each of the sets the
// library chooses from, composed on the first call.
const IsaTable& chosen_table();

// Each set's own table, defined in its source (null where not built).
extern const IsaTable* const baseline_table;
extern const IsaTable* const avx2_table;
extern const IsaTable* const avx512_table;
extern const IsaTable* const plain_table;

}  // namespace quorvex::pls

#endif
