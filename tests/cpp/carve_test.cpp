// Work space plans.  A Carve over nothing must count exactly what the same
// calls hand out over a block, piece after piece from the block's start;
// and the lanes' plans must grow by whole lanes, since the room of every
// lane count is counted as L times one lane's (lane_workspace,
// model_workspace): a piece not taken per lane would be under-counted for
// the wider runs.  Built from the library's sources, whose lane code is
// internal to each of them.
#include "host/strict_fp.h"
#include "pls/lanes/lane_fits.h"
#include "pls/models/model_lanes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace {

using Index = std::ptrdiff_t;

struct Twelve {
    int a = 7, b = 8, c = 9;
};
struct Sixteen {
    Index row = -1, lane = -2;
};

// One call on a Carve: `count` doubles, or `count` objects of a kind.
enum class Kind { doubles, bytes, twelve, sixteen };
struct Step {
    Kind kind;
    Index count;
};

Index literal_doubles(const Step& s)
{
    if (s.count <= 0) return 0;
    switch (s.kind) {
    case Kind::doubles: return s.count;
    case Kind::bytes: return (s.count + 7) / 8;
    case Kind::twelve: return (12 * s.count + 7) / 8;
    case Kind::sixteen: return 2 * s.count;
    }
    return -1;
}

void* apply(pls::Carve& at, const Step& s)
{
    switch (s.kind) {
    case Kind::doubles: return at.take(s.count);
    case Kind::bytes: return at.objects<char>(s.count);
    case Kind::twelve: return at.objects<Twelve>(s.count);
    case Kind::sixteen: return at.objects<Sixteen>(s.count);
    }
    return nullptr;
}

TEST(Carve, CountsOnNothingWhatItHandsOutOnABlock)
{
    const std::vector<std::vector<Step>> plans = {
        {{Kind::doubles, 5}, {Kind::doubles, 0}, {Kind::doubles, 3}},
        {{Kind::doubles, 1}, {Kind::bytes, 9}, {Kind::doubles, 2}},  // bytes round up
        {{Kind::twelve, 3}, {Kind::doubles, 4}, {Kind::twelve, 1}},  // 36 and 12 bytes
        {{Kind::doubles, -4}, {Kind::sixteen, 6}, {Kind::doubles, 1}},  // nothing below 0
        {{Kind::sixteen, 0}, {Kind::bytes, 8}, {Kind::bytes, 1}},
    };
    int number = 0;
    for (const auto& plan : plans) {
        SCOPED_TRACE("plan " + std::to_string(++number));
        pls::Carve count;
        for (const Step& s : plan) EXPECT_EQ(apply(count, s), nullptr);
        Index want = 0;
        for (const Step& s : plan) want += literal_doubles(s);
        ASSERT_EQ(count.doubles(), want);

        // Garbage in the block, so that only the objects' own construction
        // gives them their values.
        std::vector<double> block(static_cast<std::size_t>(want) + 1, -123.0);
        pls::Carve at(block.data());
        Index offset = 0;
        for (const Step& s : plan) {
            void* piece = apply(at, s);
            EXPECT_EQ(piece, static_cast<void*>(block.data() + offset));
            if (s.kind == Kind::twelve)
                for (Index e = 0; e < s.count; ++e) {
                    const Twelve& t = static_cast<Twelve*>(piece)[e];
                    EXPECT_TRUE(t.a == 7 && t.b == 8 && t.c == 9);
                }
            if (s.kind == Kind::sixteen)
                for (Index e = 0; e < s.count; ++e) {
                    const Sixteen& t = static_cast<Sixteen*>(piece)[e];
                    EXPECT_TRUE(t.row == -1 && t.lane == -2);
                }
            offset += literal_doubles(s);
        }
        EXPECT_EQ(at.doubles(), want);
        EXPECT_EQ(block[static_cast<std::size_t>(want)], -123.0);  // past the count, untouched
    }
}

// The problems' shapes, preparations and segments that change a plan.
struct Shape {
    int n, p, q, ncomp, widest;
    bool center, scaled;
};

const Shape kShapes[] = {
    {7, 3, 1, 1, 1, false, false}, {20, 9, 3, 4, 1, true, false},
    {20, 9, 3, 4, 5, true, true},  {11, 0, 2, 2, 3, true, true},   // no columns
    {40, 1, 6, 3, 17, false, true}, {5, 30, 1, 5, 2, false, false},  // wide
};

// The problem of a shape: its sizes, widest segment and preparation.
pls::Problem shape_problem(const Shape& s)
{
    pls::Problem pb;
    pb.n = s.n;
    pb.p = s.p;
    pb.q = s.q;
    pb.ncomp = s.ncomp;
    pb.segments.widest = s.widest;
    pb.prep.center = s.center;
    pb.prep.scaled = s.scaled;
    return pb;
}

pls::CvProblem lane_problem(const pls::Problem& pb)
{
    pls::CvProblem P{};
    P.problem = &pb;
    return P;
}

// Every piece of a carved block lies in it.
void pieces_in(const double* block, Index size, std::initializer_list<const void*> pieces)
{
    for (const void* piece : pieces) {
        if (!piece) continue;
        const double* at = static_cast<const double*>(piece);
        EXPECT_TRUE(at >= block && at <= block + size);
    }
}

TEST(Carve, TheLanesPlansGrowByWholeLanes)
{
    using Two = pls::LaneFits<2, 1>;
    using Four = pls::LaneFits<2, 2>;
    using ModelsTwo = pls::ModelLanes<2, 1>;
    using ModelsFour = pls::ModelLanes<2, 2>;
    static_assert(Two::L == 2 && Four::L == 4, "two and four lanes");
    int number = 0;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE("shape " + std::to_string(++number));
        const pls::Problem pb = shape_problem(s);
        const pls::CvProblem P = lane_problem(pb);
        const Index one = pls::lane_doubles(P);
        EXPECT_GT(one, 0);
        EXPECT_EQ(Two::doubles(P), 2 * one);
        EXPECT_EQ(Four::doubles(P), 4 * one);
        EXPECT_EQ(pls::lane_workspace(4, P), 4 * one);
        std::vector<double> block(static_cast<std::size_t>(Four::doubles(P)));
        const Four::Work k = Four::carve(block.data(), P);
        pieces_in(block.data(), static_cast<Index>(block.size()),
                  {k.u, k.t, k.w, k.wold, k.dw, k.c, k.v, k.f, k.mx, k.my, k.skips});
        EXPECT_EQ(k.skips != nullptr, s.widest > 1);
        EXPECT_EQ(k.f != nullptr, s.scaled);
        EXPECT_EQ(k.mx != nullptr, s.center);

        const pls::ModelCv cv{pb};
        const Index model = ModelsTwo::doubles(cv, s.widest) / 2;
        EXPECT_EQ(ModelsTwo::doubles(cv, s.widest), 2 * model);
        EXPECT_EQ(ModelsFour::doubles(cv, s.widest), 4 * model);
        EXPECT_EQ(pls::model_workspace(4, cv, s.widest), 4 * model);
        std::vector<double> models(static_cast<std::size_t>(ModelsFour::doubles(cv, s.widest)));
        const ModelsFour::Work m = ModelsFour::carve(models.data(), cv, s.widest);
        pieces_in(models.data(), static_cast<Index>(models.size()),
                  {m.u, m.t, m.w, m.wold, m.wfin, m.v, m.mx, m.f, m.c, m.cfin, m.my, m.Y, m.T,
                   m.P, m.z, m.x0, m.yhat, m.skips});
    }
}

}  // namespace
}  // namespace quorvex::testing
