# The bundled data as the user sees them: a data frame of six integer columns.
linnerud_frame <- function() {
  env <- new.env()
  utils::data("linnerud", package = "quorvex", envir = env)
  env$linnerud
}

# Every numeric part of a fit, for comparing two fits bit for bit.
fit_numbers <- c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2", "Q2total", "Xres", "Yres",
                 "SSX", "center", "scale")
