// The lane counts the wider instruction sets have, compiled once more for
// the library's own instruction set: eight lanes as four registers of two
// doubles, and the missing-cell models four and eight doubles to a vector
// as two and four such registers.  Same operations
// in the same order as the wide copies: same bits.  The library does not
// choose them on its own (the baseline's two- and four-lane copies cost less
// where no wider set runs); they are there so that the eight-lane logic
// (its plans, its carving, the state a handed-back model carries) runs on
// every processor: the tests hold them to the plain rules beside the wide
// copies, and QUORVEX_COPIES=plain has the library run them (isa_table.cpp).
#include "host/strict_fp.h"
#include "pls/isa/target_copy.h"  // before any code, which its pragma is for
#include "pls/isa/isa_table.h"

#include "pls/isa/copies.h"

namespace quorvex::pls {
namespace {

constexpr IsaTable plain_own{
    {nullptr, nullptr, &LaneFits<2, 4>::run},
    {nullptr, nullptr, &ModelLanes<2, 4>::run},
    {nullptr, nullptr, &ModelLanes<2, 4>::segment_means},
    {nullptr, &MissingVector<4, 2>::fit, &MissingVector<8, 2>::fit},
    0,
};

}  // namespace

const IsaTable* const plain_table = &plain_own;

}  // namespace quorvex::pls
