\name{fit_matrix}
\alias{fit_matrix}
\alias{scores.quorvex}
\alias{loadings.quorvex}
\alias{scores.quorvex_opls}
\alias{loadings.quorvex_opls}
\title{Scores, Loadings and Weights of a PLS2 Fit as pls Gives Them}
\description{
  The X scores, X loadings, weights, Y scores and Y loadings of a fit,
  in the form of the accessors of the \pkg{pls} package: \code{scores()}
  and \code{loadings()} work on a fit once \pkg{pls} is loaded, and
  \code{fit_matrix()} gives the same without it.
}
\usage{
fit_matrix(fit, which = c("scores", "loadings", "loading.weights", "Yscores",
                          "Yloadings"),
           ncomp = fit$ncomp)

\method{scores}{quorvex}(object, ncomp = object$ncomp, ...)

\method{loadings}{quorvex}(object, ncomp = object$ncomp, ...)

\method{scores}{quorvex_opls}(object, ortho = object$ortho, ...)

\method{loadings}{quorvex_opls}(object, ortho = object$ortho, ...)
}
\arguments{
  \item{fit, object}{a fit from \code{\link{pls2}} (for \code{scores}
    and \code{loadings}, also from \code{\link{opls}}: the predictive
    column "pred" of 1 + \code{ortho} components, then "orth 1", ...,
    each with the share of X it explains as \code{explvar}).}
  \item{ortho}{the orthogonal components of an OPLS fit's model.}
  \item{which}{the matrix: \code{"scores"} (\code{fit$T}),
    \code{"loadings"} (\code{fit$P}), \code{"loading.weights"}
    (\code{fit$W}), \code{"Yscores"} (\code{fit$U}) or
    \code{"Yloadings"} (\code{fit$C}), named as \pkg{pls}'s accessors.}
  \item{ncomp}{the first components to keep, from 1 to the components of
    the fit; by default all.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\details{
  \code{scores} and \code{loadings} are methods for the generics of
  \pkg{pls}, registered when \pkg{pls} is loaded; \pkg{pls} is not
  needed otherwise.  Without it, \code{\link[stats]{loadings}} is
  \pkg{stats}' function for factor analyses, which reads an element
  \code{loadings} that a fit does not have: call
  \code{fit_matrix(fit, "loadings")} (or take \code{fit$P}).

  The results print and plot as \pkg{pls}'s own: \pkg{pls}'s
  \code{explvar()}, \code{scoreplot()} and \code{loadingplot()} read
  them.
}
\value{
  The matrix with its names (rows: the data's rows or the variables;
  columns: \code{"Comp 1"}, \ldots), of class \code{"scores"} for the
  scores and \code{"loadings"} for the others.  The X scores and X
  loadings carry the attribute \code{"explvar"}: the percent of the sum
  of squares of the prepared \code{X} that each component explains, the
  \code{R2X} column of \code{\link[=summary.quorvex]{summary}} times 100.
}
\seealso{\code{\link{pls2}}, \code{\link{as.data.frame.quorvex}} for the
  same as tidy tables}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, scale = TRUE)
fit_matrix(fit, "loadings")
head(fit_matrix(fit, "Yscores", ncomp = 1))
if (requireNamespace("pls", quietly = TRUE)) {
  head(pls::scores(fit))
  pls::explvar(pls::loadings(fit))
}
}
\keyword{regression}
