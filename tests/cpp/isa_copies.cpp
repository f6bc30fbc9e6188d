/*
 * One reason string, empty when the copy can run, decides both the logged line and the returned
 * answer.
 */
#include "isa_copies.h"

#include <cstdio>

namespace quorvex::testing {

std::string skip_reason(pls::Isa isa, bool built)
{
    if (!built) return "not built by this compiler";
    if (pls::processor_runs(isa)) return "";
    return std::string("no ") + pls::isa_name(isa) + " on this processor";
}

bool copy_runs(const std::string& copy, pls::Isa isa, bool built)
{
    const std::string why = skip_reason(isa, built);
    std::printf("[   COPY   ] %s: %s\n", copy.c_str(),
                why.empty() ? "ran" : ("skipped, " + why).c_str());
    // Flushed now, so a crash in a copy run later cannot lose its line.
    std::fflush(stdout);
    return why.empty();
}

}  // namespace quorvex::testing
