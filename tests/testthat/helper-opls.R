# OPLS of one response written out as Trygg and Wold set it down (2002,
# single y), element by element, for the package's version to be checked
# against: w = X'y / (y'y) normalised; per orthogonal component t = X w,
# c = t'y / (t't), u = y c / (c'c), p = X't / (t't), w_o = p - (w'p)/(w'w) w
# normalised, t_o = X w_o, p_o = X't_o / (t_o't_o), X <- X - t_o p_o'; then
# the predictive component on the filtered X.  X and y as the fit prepared
# them (centred, scaled).
literal_opls <- function(X, y, k) {
  n <- nrow(X)
  p <- ncol(X)
  dot <- function(a, b) { s <- 0; for (i in seq_along(a)) s <- s + a[i] * b[i]; s }
  times <- function(M, v) vapply(seq_len(nrow(M)), function(i) dot(M[i, ], v), 0)
  cross <- function(M, v) vapply(seq_len(ncol(M)), function(j) dot(M[, j], v), 0)
  w <- cross(X, y) / dot(y, y)
  w <- w / sqrt(dot(w, w))
  Wo <- Po <- matrix(0, p, k)
  To <- matrix(0, n, k)
  for (a in seq_len(k)) {
    t <- times(X, w)
    cc <- dot(t, y) / dot(t, t)
    u <- y * cc / (cc * cc)
    pl <- cross(X, t) / dot(t, t)
    wo <- pl - dot(w, pl) / dot(w, w) * w
    wo <- wo / sqrt(dot(wo, wo))
    to <- times(X, wo)
    po <- cross(X, to) / dot(to, to)
    for (i in seq_len(n)) for (j in seq_len(p)) X[i, j] <- X[i, j] - to[i] * po[j]
    Wo[, a] <- wo
    To[, a] <- to
    Po[, a] <- po
  }
  t <- times(X, w)
  list(w = w, t = t, p = cross(X, t) / dot(t, t), c = dot(t, y) / dot(t, t),
       Wo = Wo, To = To, Po = Po, filtered = X)
}

# Twelve rows of five predictors: y follows one direction of X while a
# stronger one, unrelated to y, runs through every column (the structured
# variation OPLS takes apart), and a third adds a little more.
opls_fixture <- function() {
  i <- 1:12
  a <- c(-2.1, -1.4, -0.9, -0.3, 0.2, 0.5, 0.8, 1.1, 1.6, -0.6, 0.1, 1.0)
  b <- c(1.5, -2.0, 0.7, 2.4, -1.1, 0.3, -2.2, 1.9, -0.4, 0.9, -1.6, 0.0)
  e <- ((i * 7 + 3) %% 11 - 5) / 20
  X <- cbind(x1 = a + 2 * b, x2 = a - b + e, x3 = 3 * b + 0.2 * a, x4 = -a + 0.5 * b - e,
             x5 = b + ((i * 5) %% 7 - 3) / 10)
  y <- a + ((i * 3) %% 5 - 2) / 15
  list(X = X, y = y)
}

# The fit's X and y, prepared as it prepared them.
prepared_xy <- function(fit) {
  data <- fit$pls$data
  X <- sweep(sweep(data$X, 2, fit$center$X, "-"), 2, fit$scale$X, "/")
  y <- (data$Y[, 1] - fit$center$Y[[1]]) / fit$scale$Y[[1]]
  list(X = unname(X), y = unname(y))
}
