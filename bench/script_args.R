# The command line of a benchmark script, sourced by each of them:
# `args`, its trailing arguments, and opt(name, default), the value given
# after --name (default when there is none).
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) return(default)
  if (i == length(args)) stop("--", name, " needs a value", call. = FALSE)
  args[[i + 1]]
}
