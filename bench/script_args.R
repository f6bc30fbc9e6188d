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

# The hand-written "## Reading" section of a study's output file, from its
# heading to the end, kept when the tables are written anew (none: empty).
kept_reading <- function(file) {
  if (!file.exists(file)) return(character(0))
  old <- readLines(file)
  at <- grep("^## Reading", old)
  if (length(at)) old[at[1]:length(old)] else character(0)
}
