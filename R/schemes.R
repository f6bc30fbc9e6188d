# The cross-validation schemes, apart from the fit, as pls keeps mvrCv()
# apart from mvr(): fit_pls2() picks one by what the fit validates and
# where the left-out fits run, and runs it on the problem it prepared.
#
# A scheme is a list with its name, `whole` (whether it validates whole
# models), `apart` (whether the fit on all rows is a step of its own, which
# fit_pls2() may make first) and run(task, fitted).  `task` (cv_task())
# holds the fit's problem (problem.R) and how its left-out fits run;
# `fitted` is the fit on all rows when fit_pls2() has already made it
# (NULL otherwise).  Every run() returns one shape:
#   fit      the components on all rows, as native_fit() returns them
#            (RSS, C, P, W, T, U, start, fitpasses, fitstatus, X, Y);
#   press    PRESS per response and component (q x ncomp, prepared
#            units), NULL without cross-validation;
#   passes, status   the left-out fits' passes and status (nseg x ncomp);
#   models   the whole left-out models (native_models()' shape), or NULL;
#   cv       what the fit keeps of them (model_cv_results()), or NULL.

# What every scheme takes: the fit's problem (the prepared data, the
# segments, the left-out fits' own preparation, whether cells are
# missing; fit_problem()), py's centres and scales for the whole models'
# predictions, the number of components, the sums of squares before the
# first component, where and how the fits run (threads, progress and the
# executor, executor.R), whether the segments' models are kept, and the
# names of the rows and responses.
cv_task <- function(problem, py, ncomp, rss0, threads, progress, executor, keep, obs, ynames) {
  list(problem = problem, py = py, ncomp = ncomp, rss0 = rss0, threads = threads,
       progress = progress, executor = executor, keep = keep, obs = obs, ynames = ynames)
}

# The scheme for a fit: none without cross-validation, else the whole
# models (cv_prep = "model") or the component-by-component fits.
pick_scheme <- function(validated, whole) {
  if (!validated) scheme_none() else if (whole) scheme_models() else scheme_components()
}

# The fit on all rows alone, without cross-validation: the library's
# bouclef with nothing validated, or bouclemf with missing cells.
fit_all_rows <- function(pr, ncomp, rss0, threads) {
  if (pr$holes) return(native_fit_missing(pr, ncomp, rss0))
  native_fit(pr, ncomp, rss0, threads, validate = FALSE)
}

# The shape every run() returns; left-out fits not run leave passes and
# status 0.
scheme_result <- function(fit, task, press = NULL, passes = NULL, status = NULL,
                          models = NULL, cv = NULL) {
  nseg <- task$problem$seg$nseg
  zero <- matrix(0L, nseg, task$ncomp)
  list(fit = fit, press = press,
       passes = if (is.null(passes)) zero else matrix(passes, nseg, task$ncomp),
       status = if (is.null(status)) zero else matrix(status, nseg, task$ncomp),
       models = models, cv = cv)
}

# The fit on all rows of a task, unless already made.
task_all_rows <- function(task, fitted) {
  fitted %||% fit_all_rows(task$problem, task$ncomp, task$rss0, task$threads)
}

scheme_none <- function() {
  list(name = "none", whole = FALSE, apart = TRUE, run = function(task, fitted = NULL) {
    scheme_result(task_all_rows(task, fitted), task)
  })
}

# The whole model of every segment, after the fit on all rows, wherever
# the executor runs them.
scheme_models <- function() {
  list(name = "model", whole = TRUE, apart = TRUE, run = function(task, fitted = NULL) {
    fit <- task_all_rows(task, fitted)
    pr <- task$problem
    models <- task$executor$models(pr, task$ncomp, task$threads, task$progress,
                                   keep = task$keep)
    Yp <- pr$Y
    colnames(Yp) <- task$ynames
    cv <- model_cv_results(Yp, models, task$py$center, task$py$scale, task$obs)
    scheme_result(fit, task, press = unname(cv$press[, -1L, drop = FALSE]),
                  passes = models$passes, status = models$status, models = models, cv = cv)
  })
}

# Component by component (cv_prep = "fold", "once"): each component fitted
# on all rows, then validated on the same deflated data; the fit on all
# rows comes out of the scheme itself.
scheme_components <- function() {
  list(name = "components", whole = FALSE, apart = FALSE, run = function(task, fitted = NULL) {
    out <- task$executor$components(task$problem, task$ncomp, task$rss0, task$threads,
                                    task$progress)
    scheme_result(out, task, press = matrix(out$PRESS, ncol(task$problem$Y)),
                  passes = out$cvpasses, status = out$cvstatus)
  })
}

# The component-by-component fit of problem `pr` on this machine's
# threads; with `progress`, the library tells a progress bar as the
# left-out fits end (the same bits: the report only reads a count).
fit_here <- function(pr, ncomp, rss0, threads, progress) {
  if (!progress) return(native_fit(pr, ncomp, rss0, threads))
  nseg <- pr$seg$nseg
  # The bar starts with the first report, a tenth of a second in, unless
  # every fit has ended by then: a fit that short costs nothing for it.
  bar <- NULL
  on.exit(close_progress(bar), add = TRUE)
  here <- environment()
  told <- 0
  report <- function(component, fits) {
    if (is.null(bar) && fits < ncomp * nseg)
      bar <<- start_progress(ncomp, nseg, envir = here)
    advance_progress(bar, component, ncomp, fits - told)
    told <<- fits
  }
  native_fit(pr, ncomp, rss0, threads, report = report)
}
