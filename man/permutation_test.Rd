\name{permutation_test}
\alias{permutation_test}
\alias{permutation_test.quorvex}
\alias{permutation_test.default}
\alias{print.quorvex_permutation}
\alias{plot.quorvex_permutation}
\title{Permutation Test of a PLS2 Fit}
\description{
  Refits the model to random permutations of the rows of \code{Y}, with
  \code{X} and the preparation unchanged, and compares the cumulative
  \eqn{R^2Y}{R2Y} and \eqn{Q^2}{Q2} of the permuted models with those of
  the fit: how often does chance pairing fit or predict as well as the
  real one?
}
\usage{
permutation_test(fit, ...)

\method{permutation_test}{quorvex}(fit, times = 100, ncomp = max(1L, working_ncomp(fit)),
                 threads = default_threads(), cluster = NULL, ...)

\method{permutation_test}{default}(fit, ...)

\method{print}{quorvex_permutation}(x, digits = 3L, ...)

\method{plot}{quorvex_permutation}(x, ...)
}
\arguments{
  \item{fit}{a cross-validated fit from \code{\link{pls2}} (for a fit
    from \code{\link{opls}}, see there); a fit with
    \code{validation = "none"} has no \eqn{Q^2}{Q2} and is refused, and
    so is a fit whose every response is constant (possible without
    centring): every permutation of its rows is the same \code{Y}.}
  \item{times}{the number of permutations, a whole number of 1 or more.}
  \item{ncomp}{the number of components compared, from 1 to the number
    of components of the fit; by default \code{fit$selected}, the number
    the cross-validation selected (see \code{\link{pls2}}), but at least
    1 (\code{ncomp = 0} is an error).}
  \item{threads}{the threads each refit's leave-one-out fits run on, as
    in \code{\link{pls2}}.  The result does not depend on it.}
  \item{cluster}{where each refit's cross-validation runs, as in
    \code{\link{pls2}}: \code{NULL} (this machine), a cluster from the
    \pkg{parallel} package, or \code{"future"} (futures under
    \code{future::plan()}).  The result does not depend on it.}
  \item{x}{an object of class \code{"quorvex_permutation"}.}
  \item{digits}{decimal places printed.}
  \item{\dots}{\code{permutation_test} takes no further arguments (any
    given is an error); \code{print} passes them to \code{\link{print}}
    for the table, \code{plot} to \code{\link{plot.default}} (its
    graphical parameters \code{main}, \code{sub}, \code{xlab},
    \code{ylab}, \code{xlim}, \code{ylim}, \code{col}, \code{pch},
    \code{cex}, \code{lty}, \code{lwd}, \code{las}, \code{cex.axis},
    \code{cex.lab} and \code{cex.main}; any other is an error that names
    it).}
}
\details{
  All \code{times} permutations are drawn first, with
  \code{\link{sample.int}}, so the result is reproducible under
  \code{\link{set.seed}} and is the same on any number of threads.  Each
  refit is the fit's own computation on the permuted rows: the same
  \code{X}, \code{ncomp} components, the same centring and scaling (of the
  permuted \code{Y}, whose column means and deviations are those of
  \code{Y}), and the cross-validation settings the fit records
  (\code{cv_prep}, \code{validation} and, for \code{"CV"}, the very
  segments the fit used).  A fit
  from a formula is refitted on the rows it kept after \code{na.action};
  a classifier permutes its indicator columns together.

  Both measures pool all responses and cumulate over the first
  \code{ncomp} components, as \code{\link{summary.quorvex}} does:
  \eqn{R^2Y = 1 - \mathrm{RSS}_A / \mathrm{RSS}_0}{R2Y = 1 - RSS[A] / RSS[0]}
  (the column \code{R2Y cum}) and the cumulative \eqn{Q^2}{Q2} (the
  column \code{Q2 cum}), for \eqn{A}{A} = \code{ncomp}: under the
  whole-model scheme (\code{cv_prep = "model"})
  \eqn{Q^2 = 1 - \sum \mathrm{PRESS}_A / \sum \mathrm{RSS}_0}{Q2 = 1 - sum(PRESS[A]) / sum(RSS[0])},
  the \code{"Total"} row of the fit's \code{Q2cum}; under \code{"fold"}
  and \code{"once"}
  \eqn{Q^2 = 1 - \prod_{h \le A} \sum \mathrm{PRESS}_h / \sum \mathrm{RSS}_{h-1}}{Q2 = 1 - prod over h <= A of sum(PRESS[h]) / sum(RSS[h-1])}.  Each p-value
  is (1 + the number of permuted models at least as good) / (\code{times}
  + 1); a permuted value that cannot be computed (\code{NaN}) counts as at
  least as good.  The smallest possible p-value is thus
  \code{1 / (times + 1)}.

  The correlation of a permuted \code{Y} with the original is, for one
  response, the ordinary correlation of the permuted and original column;
  for several, the pooled one: the sum over the columns of the cross
  products of the centred (and, when the fit scaled, scaled) permuted and
  original columns over their sum of squares.  The validation plot shows
  \eqn{R^2Y}{R2Y} (circles) and \eqn{Q^2}{Q2} (triangles) of the permuted
  models against this correlation, the fit itself filled at correlation
  1, and for each measure the least-squares line through all of these
  points, whose intercept the legend gives.  Intercepts well below the
  fit's values (\eqn{Q^2}{Q2} intercepts at or below 0) say the fit is
  not an artefact of chance.

  Warnings of the refits (for instance a permuted response explained
  exactly) are collected into one warning.
}
\value{
  \code{permutation_test}: an object of class \code{"quorvex_permutation"},
  a list with
  \item{observed}{\code{c(R2Y = , Q2 = )} of the fit.}
  \item{permuted}{a data frame, one row per permutation: \code{correlation},
    \code{R2Y}, \code{Q2}.}
  \item{p.value}{\code{c(R2Y = , Q2 = )}.}
  \item{intercept, slope}{of the lines of the validation plot, named
    \code{R2Y} and \code{Q2}.}
  \item{times, ncomp}{as used.}
  \item{permutations}{an integer matrix, observations by permutations:
    column \eqn{k}{k} gives the rows of \code{Y} in the order of the
    \eqn{k}{k}-th refit.}
  \item{call}{the matched call.}
  \code{print} and \code{plot} return \code{x} invisibly.
}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{diagnostics}}}
\examples{
data(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ ., data = linnerud, ncomp = 2, scale = TRUE)
set.seed(1)
pt <- permutation_test(fit, times = 20, ncomp = 1)
pt
pt$p.value
plot(pt)

# A classifier: the species of iris are far from chance
iris_fit <- pls2(Species ~ ., data = iris, ncomp = 2)
set.seed(2)
permutation_test(iris_fit, times = 5)$p.value
}
\keyword{multivariate}
\keyword{htest}
