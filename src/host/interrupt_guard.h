// The host's interrupt check for callers that hold resources a plain check
// would strand: worker threads, or work space from the heap.  R leaves
// R_CheckUserInterrupt by a longjmp to its top level when the user
// interrupts or a time limit passes (a test host throws instead), skipping
// every frame in between.  The guarded check runs `clean_up(data)` on the
// calling thread first, so the caller can stop and join its workers and free
// its memory before the host carries on leaving.  The frames between the
// host's call into the library and this check must hold nothing that needs
// a destructor, since a longjmp skips them.
#ifndef QUORVEX_INTERRUPT_GUARD_H
#define QUORVEX_INTERRUPT_GUARD_H

namespace quorvex::host {

void check_interrupt_guarded(void (*clean_up)(void* data), void* data);

}  // namespace quorvex::host

#endif
