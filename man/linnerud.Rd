\name{linnerud}
\alias{linnerud}
\docType{data}
\title{Linnerud Exercise and Physiological Data}
\description{
  Three exercise results and three physiological measures of twenty
  middle-aged men in a fitness club, the classic example of a regression
  with several responses.
}
\usage{data(linnerud)}
\format{
  A data frame with 20 rows and 6 integer columns:
  \describe{
    \item{\code{Chins}}{number of chin-ups.}
    \item{\code{Situps}}{number of sit-ups.}
    \item{\code{Jumps}}{number of jumping jacks.}
    \item{\code{Weight}}{weight in pounds.}
    \item{\code{Waist}}{waist in inches.}
    \item{\code{Pulse}}{pulse rate in beats per minute.}
  }
  The first three columns are the predictors and the last three the
  responses.  The file \file{data/linnerud.csv} is \samp{;}-separated with
  a header line, which \code{\link{data}} reads as such.
}
\source{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\examples{
data(linnerud)
summary(linnerud)
pls2_loo(linnerud[, c("Chins", "Situps", "Jumps")],
         linnerud[, c("Weight", "Waist", "Pulse")], ncomp = 2)
}
\keyword{datasets}
