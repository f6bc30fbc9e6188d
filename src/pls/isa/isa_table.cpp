// The instruction set the processor runs, read off it once, and the one
// table of routines composed from the sets' own tables.
#include "host/strict_fp.h"
#include "pls/isa/isa_table.h"
#include "pls/missing/missing_vector_entry.h"

#include <cstdlib>
#include <cstring>

namespace quorvex::pls {
namespace {

Isa widest_isa()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The wider set is asked for first, since a processor with AVX-512 would normally pass the
    // AVX2 test too.
    if (__builtin_cpu_supports("avx512f")) return Isa::avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::avx2;
#endif
    return Isa::baseline;
}

// The widest entry present, and its slot.
template <typename F>
F widest(const F (&entries)[kLaneSlots], int& slot)
{
    // The search stops at slot 0 without testing it, so the result is null when no entry is
    // present.
    for (slot = kLaneSlots - 1; slot > 0 && !entries[slot]; --slot) {
    }
    return entries[slot];
}

bool plain_asked()
{
    const char* copies = std::getenv("QUORVEX_COPIES");
    return copies && std::strcmp(copies, "plain") == 0;
}

IsaTable compose()
{
    IsaTable t{};
    // The order of kEveryIsa matters, as later sets overwrite earlier ones. With AVX-512, two
    // lanes come from the baseline, four from AVX2 and eight from AVX-512.
    for (Isa isa : kEveryIsa) {
        const IsaTable* own = isa_table(isa);
        if (!own || !isa_chosen(isa)) continue;
        for (int k = 0; k < kLaneSlots; ++k) {
            if (own->lanes[k]) t.lanes[k] = own->lanes[k];
            if (own->models[k]) t.models[k] = own->models[k];
            if (own->means[k]) t.means[k] = own->means[k];
            if (own->missing[k]) t.missing[k] = own->missing[k];
        }
        // A 0 keeps the earlier value: AVX-512 leaves AVX2's 4 in place.
        if (own->narrowest_models) t.narrowest_models = own->narrowest_models;
    }
    return t;
}

}  // namespace

bool processor_runs(Isa isa)
{
    // Plain comes last in the enum, so the comparison below would wrongly refuse it.
    if (isa == Isa::plain) return true;
    static const Isa widest = widest_isa();
    // Relies on Isa listing baseline, avx2 and avx512 from narrow to wide.
    return static_cast<int>(isa) <= static_cast<int>(widest);
}

bool plain_copies_chosen()
{
    // The environment is read once; changing the variable later has no effect.
    static const bool plain = plain_asked();
    return plain;
}

bool isa_chosen(Isa isa)
{
    if (plain_copies_chosen()) return isa == Isa::baseline || isa == Isa::plain;
    return isa != Isa::plain && processor_runs(isa);
}

const char* isa_name(Isa isa)
{
    switch (isa) {
    case Isa::baseline:
        return "baseline";
    case Isa::avx2:
        return "AVX2";
    case Isa::avx512:
        return "AVX-512";
    case Isa::plain:
        return "plain";
    }
    return "?";
}

const IsaTable* isa_table(Isa isa)
{
    switch (isa) {
    case Isa::baseline:
        return baseline_table;
    case Isa::avx2:
        return avx2_table;
    case Isa::avx512:
        return avx512_table;
    case Isa::plain:
        return plain_table;
    }
    return nullptr;
}

const IsaTable& chosen_table()
{
    // Composed once, even when several threads make the first call together.
    static const IsaTable chosen = compose();
    return chosen;
}

LaneRun lane_run(int lanes)
{
    // Counts other than 2, 4 and 8 have slot -1 and give null.
    const int k = lane_slot(lanes);
    return k < 0 ? nullptr : chosen_table().lanes[k];
}

// Four needs no test, because the baseline's table fills that slot.
int widest_lanes() { return lane_run(8) ? 8 : 4; }

ModelRun model_run(int lanes)
{
    const int k = lane_slot(lanes);
    return k < 0 ? nullptr : chosen_table().models[k];
}

int narrowest_model_lanes() { return chosen_table().narrowest_models; }

ModelMeans model_means(int& lanes)
{
    int k = 0;
    // On the baseline alone this finds slot 1, so lanes becomes 4.
    const ModelMeans means = widest(chosen_table().means, k);
    lanes = slot_lanes(k);
    return means;
}

MissingSegmentFit missing_segment_fit()
{
    int k = 0;
    return widest(chosen_table().missing, k);
}

}  // namespace quorvex::pls
