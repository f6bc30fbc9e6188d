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
  The two files \file{linnerud_exercise.csv} (Chins, Situps, Jumps) and
  \file{linnerud_physiological.csv} (Weight, Waist, Pulse) of
  scikit-learn, as shipped in Debian's \samp{python3-sklearn} package
  (\file{sklearn/datasets/data/}), joined row by row into one file.
  scikit-learn is copyright 2007-2019 the scikit-learn developers and
  distributed under the BSD-3-Clause licence, which allows
  redistribution with its copyright notice.

  The data are Linnerud's measurements of men in a fitness club, as
  published by Tenenhaus (1998), whom scikit-learn cites as its source.
}
\references{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\examples{
data(linnerud)
summary(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
            data = linnerud, ncomp = 3, scale = TRUE)
summary(fit)
plot(fit)
}
\keyword{datasets}
