// Work space planned by one code path: a plan run on a Carve over nothing
// counts the doubles it takes, and the same plan run on a Carve over a
// block of that many hands out the same pieces in the same order, so that
// a block is never counted one way and cut up another.  Internal to each
// source that includes it (the lanes include it inside their target
// pragmas), as the lane code is.
//
// Every piece is begun as an array of its own type in place, and used
// through the pointer that beginning returned: one block is carved again
// by other plans (narrower lanes take up the models that wider ones hand
// back, the column means' sweep puts its dropped rows where the lanes'
// vectors go), so storage that held one type's objects holds another's
// only once they are begun there.  The types are trivially destructible:
// a block is freed whole, its pieces never destroyed one by one.
#ifndef QUORVEX_CARVE_H
#define QUORVEX_CARVE_H

#include <cstddef>
#include <new>
#include <type_traits>

namespace quorvex::pls {
namespace {

class Carve {
public:
    // Over null: counts only, and every piece is null.
    explicit Carve(double* block = nullptr) : block_(block) {}

    // `count` doubles (none when count is 0 or less).
    double* take(std::ptrdiff_t count) { return objects<double>(count); }

    // `count` objects of T, default-initialised, in as many doubles as they
    // cover.
    template <typename T>
    T* objects(std::ptrdiff_t count)
    {
        static_assert(alignof(T) <= alignof(double), "a piece is aligned as a double");
        static_assert(std::is_trivially_destructible<T>::value, "pieces are never destroyed");
        const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(sizeof(T));
        const std::ptrdiff_t per = static_cast<std::ptrdiff_t>(sizeof(double));
        if (!block_) {
            if (count > 0) used_ += (count * size + per - 1) / per;
            return nullptr;
        }
        void* room = static_cast<void*>(block_ + used_);
        if (count <= 0) return static_cast<T*>(room);
        used_ += (count * size + per - 1) / per;
        return ::new (room) T[static_cast<std::size_t>(count)];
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
