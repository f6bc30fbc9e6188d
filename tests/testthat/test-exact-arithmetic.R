# Every operation of the library rounds to double on its own and sums run
# from +0.0 in increasing index order, so its outputs are exactly those of
# the same steps in plain R arithmetic (helper-literal.R).  A build that fused
# a multiply into the following add, or reordered a sum, fails these.

expect_bits <- function(got, want, names, what) {
  for (name in names) {
    expect_identical(as.vector(got[[name]]), as.vector(want[[name]]),
                     label = sprintf("%s: %s", what, name))
  }
}

test_that("where fused multiply-adds would change the result, the bits are plain R's", {
  d <- near_one_xy()
  want <- lit_boucler(d$X, d$Y)
  expect_bits(raw_boucler(d$X, d$Y), want, c("w", "t", "c", "u", "wold", "dw"), "boucler")
  want <- lit_bouclen(d$X, d$Y)
  expect_bits(raw_bouclen(d$X, d$Y), want, c("E", "yhcv", "wcv", "ccv"), "bouclen")
  want <- lit_boucle(d$X, d$Y, 2)
  expect_bits(raw_boucle(d$X, d$Y, 2, rss0 = want$RSS[, 1]), want,
              c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2", "X", "Y", "E"), "boucle")
})

test_that("boucle gives the bits of plain R arithmetic on real and random data", {
  for (d in list(linnerud_xy(), linnerud_xy(scale = TRUE), random_xy())) {
    ncomp <- 3
    want <- lit_boucle(d$X, d$Y, ncomp)
    expect_bits(raw_boucle(d$X, d$Y, ncomp, rss0 = want$RSS[, 1]), want,
                c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2", "X", "Y", "E"), "boucle")
  }
})

test_that("boucler gives the bits of plain R arithmetic past one slice of rows", {
  # More than 256 rows: the divided response score is formed in slices.
  d <- random_xy(n = 600, p = 7, q = 5, seed = 4)
  expect_bits(raw_boucler(d$X, d$Y), lit_boucler(d$X, d$Y),
              c("w", "t", "c", "u", "wold", "dw"), "boucler")
})
