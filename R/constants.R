# Numbers the compiled code reports, as its header (quorvex.h) defines
# them; a test reads the installed header and compares.
pass_limit <- 3001L           # QUORVEX_PASS_LIMIT: the most NIPALS passes of one fit
status_hit_limit <- 1L        # QUORVEX_HIT_PASS_LIMIT
status_degenerate <- 2L       # QUORVEX_DEGENERATE
status_exhausted <- 4L        # QUORVEX_EXHAUSTED
no_memory <- -2L              # QUORVEX_NO_MEMORY

# Which entries of a status vector or matrix (NA for fits not made) have `bit`.
has_status <- function(status, bit) !is.na(status) & bitwAnd(status, bit) != 0L
