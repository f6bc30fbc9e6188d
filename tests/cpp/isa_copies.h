// Every instruction set's copy of a routine, read off the sets' tables, for
// the tests that hold each copy to the bits of the plain rules.  The test
// log gets a line for every copy, naming it and whether it ran or why it
// was skipped, so that a processor without AVX-512 says that nothing ran
// those copies.
#ifndef QUORVEX_TESTING_ISA_COPIES_H
#define QUORVEX_TESTING_ISA_COPIES_H

#include "pls/isa/isa_table.h"

#include <string>
#include <vector>

namespace quorvex::testing {

// Why a copy of `isa` cannot run here (empty when it runs): `built` is
// false where the compiler could not build the set.
std::string skip_reason(pls::Isa isa, bool built);
// Logs the copy's line; true when it runs.
bool copy_runs(const std::string& copy, pls::Isa isa, bool built);

template <typename F>
struct Copy {
    std::string name;  // "<what>, <lanes> lanes, <set>"
    F run;
    int lanes;
    pls::Isa isa;
};

// Every copy in `field` of every set's table that this processor runs;
// the log names these and every copy it cannot run (a set the compiler did
// not build, once).
template <typename F>
std::vector<Copy<F>> every_copy(const std::string& what,
                                F (pls::IsaTable::*field)[pls::kLaneSlots])
{
    std::vector<Copy<F>> out;
    for (pls::Isa isa : pls::kEveryIsa) {
        const pls::IsaTable* table = pls::isa_table(isa);
        if (!table) {
            copy_runs(what + ", " + pls::isa_name(isa), isa, false);
            continue;
        }
        for (int k = 0; k < pls::kLaneSlots; ++k) {
            const F run = (table->*field)[k];
            if (!run) continue;
            const int lanes = pls::slot_lanes(k);
            Copy<F> c{what + ", " + std::to_string(lanes) + " lanes, " + pls::isa_name(isa), run,
                      lanes, isa};
            if (copy_runs(c.name, isa, true)) out.push_back(c);
        }
    }
    return out;
}

}  // namespace quorvex::testing

#endif
