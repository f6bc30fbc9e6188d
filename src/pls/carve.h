// Work space planned by one code path: a plan run on a Carve over nothing
// counts the doubles it takes, and the same plan run on a Carve over a
// block of that many hands out the same pieces in the same order, so that
// a block is never counted one way and cut up another.  Internal to each
// source that includes it (the lanes include it inside their target
// pragmas), as the lane code is.
#ifndef QUORVEX_CARVE_H
#define QUORVEX_CARVE_H

#include <cstddef>
#include <new>

namespace quorvex::pls {
namespace {

class Carve {
public:
    // Over null: counts only, and every piece is null.
    explicit Carve(double* block = nullptr) : block_(block) {}

    // `count` doubles (none when count is 0 or less).
    double* take(std::ptrdiff_t count)
    {
        double* piece = block_ ? block_ + used_ : nullptr;
        if (count > 0) used_ += count;
        return piece;
    }

    // `count` objects of T, default-constructed, in as many doubles as they
    // cover.
    template <typename T>
    T* objects(std::ptrdiff_t count)
    {
        static_assert(alignof(T) <= alignof(double), "a piece is aligned as a double");
        const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(sizeof(T));
        const std::ptrdiff_t per = static_cast<std::ptrdiff_t>(sizeof(double));
        double* room = take(count > 0 ? (count * size + per - 1) / per : 0);
        if (!room) return nullptr;
        T* first = reinterpret_cast<T*>(room);
        for (std::ptrdiff_t e = 0; e < count; ++e) ::new (static_cast<void*>(first + e)) T;
        return first;
    }

    // The doubles taken so far.
    std::ptrdiff_t doubles() const { return used_; }

private:
    double* block_;
    std::ptrdiff_t used_ = 0;
};

}  // namespace
}  // namespace quorvex::pls

#endif
