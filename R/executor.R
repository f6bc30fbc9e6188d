# Where the left-out fits run, chosen once per call from `cluster`: this
# machine's threads (NULL), the workers of a cluster from the parallel
# package, or futures under the session's future::plan() ("future").  The
# schemes, the missing cells' per-component fit and the jackknife ask the
# executor for what they need; none of them asks which executor it is.
#
# An executor is a list of three operations, each giving one result
# whatever runs it (the bits of the fit on one thread); `pr` is the fit's
# problem (fit_problem(), problem.R), whole:
#   models(pr, ncomp, threads, progress, keep)
#       the whole left-out models of every segment, as native_models() (with
#       missing cells, native_models_missing()) returns them;
#   components(pr, ncomp, rss0, threads, progress)
#       the component-by-component fit and its validation, as native_fit()
#       returns it;
#   left_out(fit, segs, ncomp, threads)
#       the jackknife's left-out coefficients, a column per segment.
#
# The cluster and the futures are one form (remote_executor()): a session
# opened for the fit deals contiguous ranges of segments to a function run
# elsewhere, and their answers are put together here by rows (remote.R).
# They differ only in how a session opens and deals: on_cluster()
# (cluster_link.R) and open_futures() (future.R).  A new executor is one
# such opener, and a line here.

executor <- function(cluster) {
  if (is.null(cluster)) return(executor_here())
  if (identical(cluster, "future")) return(remote_executor(open_futures))
  nodes <- check_cluster(cluster)
  remote_executor(function(shared, threads, work) on_cluster(nodes, shared, threads, work))
}

# This machine's threads: the library's own loops, which tell progress from
# inside the compiled code.
executor_here <- function() {
  list(
    models = function(pr, ncomp, threads, progress, keep = FALSE) {
      here <- if (pr$holes) models_missing else models_here
      here(pr, ncomp, threads, progress, keep = keep)
    },
    components = function(pr, ncomp, rss0, threads, progress) {
      if (!pr$holes) return(fit_here(pr, ncomp, rss0, threads, progress))
      fit_components_missing(pr, ncomp, rss0, progress, validate = function(deflated)
        native_models_missing(deflated, 1L, 1L, deflated$seg$nseg, threads))
    },
    left_out = function(fit, segs, ncomp, threads)
      left_out_coefs(1L, length(segs), fit, segs, ncomp, threads))
}

# The cluster's workers or futures, through open(shared, threads, work):
# open a session in which every worker function finds `shared` (the fit's
# problem without its data, and the threads), run work(deal) in it and
# close it, whatever happens.  deal(nseg, fun, fixed, data, absorb, tick,
# doing) runs fun(first, last, <fixed>, <shared>, <data>) for contiguous
# ranges of the segments 1..nseg (arguments by name), absorb(range,
# answer) taking each answer as it comes and tick(segments) after it;
# `doing` names the work in errors.
remote_executor <- function(open) {
  models <- function(pr, ncomp, threads, progress, keep = FALSE) {
    open(fit_shared(pr, threads), threads, function(deal) {
      bar <- if (progress) start_model_progress(pr$seg$nseg)
      on.exit(close_progress(bar), add = TRUE)
      tick <- function(fits) if (!is.null(bar)) advance_model_progress(bar, fits)
      remote_models(deal, pr, ncomp, keep, tick)
    })
  }
  components <- function(pr, ncomp, rss0, threads, progress) {
    open(fit_shared(pr, threads), threads, function(deal) {
      if (pr$holes)
        return(fit_components_missing(pr, ncomp, rss0, progress, validate = function(deflated)
          remote_models(deal, deflated, 1L, FALSE, function(fits) NULL)))
      h <- 0L
      run_cv <- function(deflated, start, first, last, tick) {
        h <<- h + 1L
        remote_component(deal, deflated, start, h, tick)
      }
      fit_in_pieces(pr, ncomp, rss0, threads, progress, run_cv = run_cv,
                    pieces = cbind(1L, pr$seg$nseg))
    })
  }
  left_out <- function(fit, segs, ncomp, threads) {
    # Only what the refits use travels.
    slim <- list(data = fit_data(fit), preparation = fit$preparation,
                 scale = list(Y = fit$scale$Y))
    left <- matrix(NA_real_, ncol(slim$data$X) * ncol(slim$data$Y), length(segs))
    absorb <- function(chunk, a) left[, chunk[1]:chunk[2]] <<- a
    open(list(), threads, function(deal)
      deal(length(segs), left_out_coefs, list(ncomp = ncomp, threads = threads),
           list(fit = slim, segs = segs), absorb, function(fits) NULL,
           "the jackknife's left-out fits"))
    left
  }
  list(models = models, components = components, left_out = left_out)
}

# What every left-out fit of one cross-validation shares, by the names the
# worker functions take: the problem without X and Y, which go with each
# worker's first range (once per fit, or per component for the deflated
# data), so that X travels once.
fit_shared <- function(pr, threads) {
  list(frame = problem_frame(pr), threads = threads)
}
