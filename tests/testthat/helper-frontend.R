# A data set as data() gives it to the user.
bundled_frame <- function(name, package) {
  env <- new.env()
  utils::data(list = name, package = package, envir = env)
  env[[name]]
}

# The bundled data as the user sees them: a data frame of six integer columns.
linnerud_frame <- function() bundled_frame("linnerud", "quorvex")

# Four measures of 150 flowers and their species, three levels of 50.
iris_frame <- function() bundled_frame("iris", "datasets")

# Every numeric part of a fit, for comparing two fits bit for bit.
fit_numbers <- c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2", "Q2total", "Xres", "Yres",
                 "SSX", "center", "scale", "PRESS0", "cvpred", "RMSECV", "Q2cum", "cv_xres",
                 "selection", "selected")

# Each case is a quoted call and the pattern of the error it must stop with.
expect_error_cases <- function(cases, env = parent.frame()) {
  for (case in cases) expect_error(eval(case[[1]], env), case[[2]], label = deparse(case[[1]]))
}
