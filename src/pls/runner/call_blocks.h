// The blocks of work space a call takes from the heap, freed together: the
// one place the engine's calls ask the heap for memory, so that a call
// without memory fails by one rule (a null block, nothing else changed)
// and a clean-up after the host leaves its check frees everything in one
// step.  Carve (carve.h) cuts a block into its pieces.
//
// Nothing here frees on destruction: the host may leave a frame by a long
// jump, past any destructor, so a call frees its blocks itself, at its end
// and in the clean-up the host's check runs first.  The same holds for the
// call's state that such a clean-up must find whole (new_call_state()).
//
// The threads of a call are started by WorkerPool (worker_pool.h) alone.
#ifndef QUORVEX_CALL_BLOCKS_H
#define QUORVEX_CALL_BLOCKS_H

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace quorvex::pls {

class CallBlocks {
public:
    // A call holds no more blocks than this at once.
    static constexpr int kMost = 8;

    CallBlocks() = default;
    CallBlocks(const CallBlocks&) = delete;
    CallBlocks& operator=(const CallBlocks&) = delete;

    // `count` objects of T (at least one), default-initialised; null, with
    // nothing taken, when the heap has no room for them.
    template <typename T>
    T* take(std::ptrdiff_t count)
    {
        static_assert(std::is_trivially_destructible<T>::value, "blocks are freed whole");
        if (held_ == kMost) return nullptr;
        const std::size_t size = count > 0 ? static_cast<std::size_t>(count) : 1;
        T* block = new (std::nothrow) T[size];
        if (block) held_blocks_[held_++] = Held{block, &release<T>};
        return block;
    }

    // How many blocks are held: a mark that free_after() goes back to.
    int held() const { return held_; }

    // Frees the blocks taken after `mark` was read.
    void free_after(int mark)
    {
        while (held_ > mark) {
            --held_;
            held_blocks_[held_].free(held_blocks_[held_].block);
        }
    }

    // Frees one block (null: nothing).
    void free(const void* block)
    {
        if (!block) return;
        for (int b = 0; b < held_; ++b)
            if (held_blocks_[b].block == block) {
                held_blocks_[b].free(held_blocks_[b].block);
                for (int c = b + 1; c < held_; ++c) held_blocks_[c - 1] = held_blocks_[c];
                --held_;
                return;
            }
    }

    void free_all() { free_after(0); }

private:
    template <typename T>
    static void release(void* block)
    {
        delete[] static_cast<T*>(block);
    }

    struct Held {
        void* block;
        void (*free)(void*);
    };
    Held held_blocks_[kMost] = {};
    int held_ = 0;
};

// A call's state on the heap, where a clean-up after the host leaves its
// check finds it whole, aligned as T asks (plain operator new promises
// less than the cache lines a crew's claims sit on); null without memory.
template <typename T, typename... Args>
T* new_call_state(Args&&... args)
{
    void* place = ::operator new(sizeof(T), std::align_val_t{alignof(T)}, std::nothrow);
    if (!place) return nullptr;
    return ::new (place) T(std::forward<Args>(args)...);
}

template <typename T>
void delete_call_state(T* state)
{
    state->~T();
    ::operator delete(state, std::align_val_t{alignof(T)});
}

}  // namespace quorvex::pls

#endif
