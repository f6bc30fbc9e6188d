# Every plot type of a fit, as PNG files to look at: on the bundled Linnerud
# data, on pls's gasoline (401 NIR wavelengths), yarn (268 unnamed NIR
# columns) and mayonnaise (a classifier of six oils), and on a simulated fit
# of six responses.  Run with the package installed:
#   R_LIBS=LIB Rscript tools/plot-gallery.R [OUTPUT-DIR [WIDTH HEIGHT]]
# WIDTH and HEIGHT in pixels (default 1400 x 1050 at 160 dpi; an
# analyst's window is nearer 900 x 650, drawn at 96 dpi).  The directory (default a new temporary one) is made when missing; the
# files are never written to the source tree unless asked.
suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[[1]] else tempfile("quorvex-gallery-")
size <- if (length(args) >= 3) as.integer(args[2:3]) else c(1400L, 1050L)
res <- if (length(args) >= 3) 96 else 160
dir.create(out, recursive = TRUE, showWarnings = FALSE)

draw <- function(name, expr) {
  file <- file.path(out, paste0(name, ".png"))
  if (capabilities("cairo"))
    grDevices::png(file, width = size[1], height = size[2], res = res, type = "cairo")
  else grDevices::png(file, width = size[1], height = size[2], res = res)
  drawn <- tryCatch(expr, error = function(e) {
    message(name, ": ", conditionMessage(e))
    NULL
  })
  grDevices::dev.off()
  if (!is.null(drawn))
    cat(sprintf("%-28s %-8s %s\n", name, drawn$style,
                if (length(drawn$labels)) sprintf("%d labels", length(drawn$labels)) else ""))
}

every_type <- function(tag, fit, ...) {
  for (type in c("q2", "validation", "prediction", "scores", "loadings", "weights",
                 "coefficients", "vip", "outliers"))
    draw(paste0(tag, "-", type), plot(fit, type = type, ...))
}

# The error curve and the predictions with test rows beside the
# cross-validation.
with_test <- function(tag, fit, test, ...) {
  draw(paste0(tag, "-validation-test"), plot(fit, newdata = test, ...))
  draw(paste0(tag, "-prediction-test"), plot(fit, type = "prediction", newdata = test, ...))
}

data(linnerud, package = "quorvex")
lin <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = linnerud,
            ncomp = 3, scale = TRUE)
every_type("linnerud", lin)
heavy <- factor(ifelse(linnerud$Weight > stats::median(linnerud$Weight), "heavy", "light"))
draw("linnerud-scores-by-factor", plot(lin, type = "scores", col = heavy))
draw("linnerud-scores-by-column", plot(lin, type = "scores", col = "Weight"))
half <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = linnerud[1:15, ],
             ncomp = 3, scale = TRUE)
with_test("linnerud", half, linnerud[16:20, ])

data(gasoline, package = "pls")
gas <- pls2(octane ~ NIR, data = gasoline, ncomp = 5)
every_type("gasoline", gas)
draw("gasoline-loadings-3comps", plot(gas, type = "loadings", comps = 1:3))
draw("gasoline-scores-labels-column", plot(gas, type = "scores", labels = "octane"))
draw("gasoline-jackknife", {
  plot(jackknife(gas, ncomp = 3), response = "octane")
  list(style = "lines")
})
draw("gasoline-predplot", {
  pls::predplot(pls2(octane ~ NIR, data = gasoline, ncomp = 4, scale = "X"), ncomp = 2:3,
                which = c("train", "validation"), line = TRUE)
  list(style = "points")
})
gas50 <- pls2(octane ~ NIR, data = gasoline[1:50, ], ncomp = 8)
with_test("gasoline", gas50, gasoline[51:60, ])

data(yarn, package = "pls")
yrn <- pls2(density ~ NIR, data = yarn, ncomp = 4)
every_type("yarn", yrn)
with_test("yarn", pls2(density ~ NIR, data = yarn[yarn$train, ], ncomp = 6), yarn[!yarn$train, ])

data(mayonnaise, package = "pls")
mayo <- pls2(factor(oil.type) ~ NIR, data = mayonnaise, ncomp = 6)
every_type("mayonnaise", mayo)
with_test("mayonnaise", pls2(factor(oil.type) ~ NIR, data = mayonnaise[mayonnaise$train, ], ncomp = 6),
          mayonnaise[!mayonnaise$train, ])

# Six responses on three latent directions: Q2 bars of six colours and a total.
set.seed(23)
n <- 60
latent <- matrix(stats::rnorm(n * 3), n, 3)
X <- latent %*% matrix(stats::rnorm(3 * 12), 3, 12) + matrix(stats::rnorm(n * 12, sd = 0.4), n, 12)
Y <- latent %*% matrix(stats::rnorm(3 * 6), 3, 6) + matrix(stats::rnorm(n * 6, sd = 0.6), n, 6)
colnames(X) <- paste0("x", 1:12)
colnames(Y) <- c("yield", "purity", "colour", "viscosity", "density", "hardness")
six <- pls2(X[1:45, ], Y[1:45, ], ncomp = 4)
every_type("six-responses", six)
three <- pls2(X, Y[, 1:3], ncomp = 4)
draw("three-responses-prediction", plot(three, type = "prediction"))
draw("three-responses-validation", plot(three))
draw("three-responses-predplot", {
  pls::predplot(three, ncomp = 3)
  list(style = "points")
})
# Past 50 rows: the rows beyond the ellipse are named, the others not.
draw("sixty-rows-scores", plot(three, type = "scores", comps = c(1, 3)))
with_test("six-responses", six, X[46:60, ], response = Y[46:60, ])
cat("written to", normalizePath(out), "\n")
