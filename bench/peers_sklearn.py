#!/usr/bin/env python3
"""scikit-learn side of bench/peers.R: leave-one-out PRESS per component.

peers.R writes, into one directory, a manifest.csv (dataset, ncomp, p, q)
and for every dataset NAME_X.csv, NAME_Y.csv (the raw data) and
NAME_Xdef_H.csv, NAME_Ydef_H.csv (quorvex's centred matrices deflated by its
first H - 1 components, for H = 1..ncomp).  This script writes back into the
same directory:

  sklearn_timings.csv  dataset, tool, median_s, reps, samples
  sklearn_press.csv    dataset, tool, comp, response, press

Tools:
  sklearn_cvp     cross_val_predict(PLSRegression(a), cv=LeaveOneOut()) for
                  every a = 1..ncomp: scikit-learn refits per number of
                  components, so this is n * ncomp fits of 1..ncomp components.
  sklearn_fold    one PLSRegression(ncomp) fit per left-out row, predictions
                  for every a from the first a columns of x_rotations_ and
                  y_loadings_ (what a user who knows the model would write).
  sklearn_matched quorvex's scheme (not timed): component H alone, on the
                  deflated matrices, left-out fits not re-centred.
"""
import argparse
import csv
import os
import statistics
import sys
import time
import warnings

import numpy as np
from sklearn.cross_decomposition import PLSRegression
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import LeaveOneOut, cross_val_predict


def read_matrix(path):
    return np.loadtxt(path, delimiter=",", ndmin=2)


def median_seconds(job, min_time, samples):
    """Median seconds per call over `samples` timings of `reps` calls each,
    reps raised until one timing lasts at least min_time."""

    def run(reps):
        start = time.perf_counter()
        for _ in range(reps):
            job()
        return time.perf_counter() - start

    reps = 1
    while True:
        t = run(reps)
        if t >= min_time:
            break
        reps *= max(2, int(np.ceil(min_time / max(t, 1e-6))))
    per_call = [run(reps) / reps for _ in range(samples)]
    return statistics.median(per_call), reps


def model(ncomp, tol, max_iter):
    return PLSRegression(n_components=ncomp, scale=False, tol=tol, max_iter=max_iter)


def press_cvp(X, Y, ncomp, tol, max_iter):
    """PRESS[a - 1] per response, refitting for every number of components."""
    out = []
    for a in range(1, ncomp + 1):
        pred = cross_val_predict(model(a, tol, max_iter), X, Y, cv=LeaveOneOut())
        out.append(((Y - pred) ** 2).sum(axis=0))
    return np.array(out)


def press_fold(X, Y, ncomp, tol, max_iter):
    """Same PRESS from one ncomp-component fit per left-out row.  The first a
    columns of x_rotations_ = W (P'W)^-1 are those of the a-component model,
    P'W being upper triangular."""
    n = X.shape[0]
    sq = np.zeros((ncomp, Y.shape[1]))
    for i in range(n):
        keep = np.arange(n) != i
        Xtr, Ytr = X[keep], Y[keep]
        m = model(ncomp, tol, max_iter).fit(Xtr, Ytr)
        x = X[i] - Xtr.mean(axis=0)
        ym = Ytr.mean(axis=0)
        scores = x @ m.x_rotations_
        for a in range(1, ncomp + 1):
            pred = ym + scores[:a] @ m.y_loadings_[:, :a].T
            sq[a - 1] += (Y[i] - pred) ** 2
    return sq


def press_matched(Xh, Yh, tol, max_iter):
    """PRESS of one component on already centred, deflated data, without
    re-centring the left-out fits.  PLSRegression always centres; stacking
    the kept rows with their negatives makes every column mean zero, and
    doubles every cross-product, which leaves weights, scores' ratios and
    loadings as those of the kept rows themselves."""
    n = Xh.shape[0]
    sq = np.zeros(Yh.shape[1])
    for i in range(n):
        keep = np.arange(n) != i
        Xtr, Ytr = Xh[keep], Yh[keep]
        m = model(1, tol, max_iter).fit(np.vstack([Xtr, -Xtr]), np.vstack([Ytr, -Ytr]))
        sq += (Yh[i] - m.predict(Xh[i : i + 1])[0]) ** 2
    return sq


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--min-time", type=float, default=0.2)
    ap.add_argument("--samples", type=int, default=5)
    ap.add_argument("--tol", type=float, default=1e-12)
    ap.add_argument("--max-iter", type=int, default=3001)
    args = ap.parse_args()

    with open(os.path.join(args.dir, "manifest.csv")) as f:
        datasets = list(csv.DictReader(f))

    import sklearn
    from threadpoolctl import threadpool_info

    pools = ", ".join(f"{p['internal_api']} {p['num_threads']} threads" for p in threadpool_info())
    print(f"  sklearn {sklearn.__version__}, numpy {np.__version__}, python {sys.version.split()[0]}"
          f" ({pools or 'no thread pools'})", file=sys.stderr)
    timings, press = [], []
    n_warn = 0
    for ds in datasets:
        name, ncomp = ds["dataset"], int(ds["ncomp"])
        X = read_matrix(os.path.join(args.dir, f"{name}_X.csv"))
        Y = read_matrix(os.path.join(args.dir, f"{name}_Y.csv"))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", ConvergenceWarning)
            for tool, fn in (("sklearn_cvp", press_cvp), ("sklearn_fold", press_fold)):
                result = fn(X, Y, ncomp, args.tol, args.max_iter)
                secs, reps = median_seconds(
                    lambda: fn(X, Y, ncomp, args.tol, args.max_iter), args.min_time, args.samples
                )
                timings.append((name, tool, secs, reps, args.samples))
                for a in range(ncomp):
                    for r in range(Y.shape[1]):
                        press.append((name, tool, a + 1, r + 1, result[a, r]))
            for h in range(1, ncomp + 1):
                Xh = read_matrix(os.path.join(args.dir, f"{name}_Xdef_{h}.csv"))
                Yh = read_matrix(os.path.join(args.dir, f"{name}_Ydef_{h}.csv"))
                res = press_matched(Xh, Yh, args.tol, args.max_iter)
                for r in range(Y.shape[1]):
                    press.append((name, "sklearn_matched", h, r + 1, res[r]))
            n_warn += sum(issubclass(w.category, ConvergenceWarning) for w in caught)
        print(f"  sklearn: {name} done", file=sys.stderr)

    with open(os.path.join(args.dir, "sklearn_timings.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["dataset", "tool", "median_s", "reps", "samples"])
        w.writerows(timings)
    with open(os.path.join(args.dir, "sklearn_press.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["dataset", "tool", "comp", "response", "press"])
        w.writerows((d, t, a, r, repr(float(v))) for d, t, a, r, v in press)
    if n_warn:
        print(f"  sklearn: {n_warn} ConvergenceWarning(s) (max_iter {args.max_iter})", file=sys.stderr)


if __name__ == "__main__":
    main()
