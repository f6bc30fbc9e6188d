/* bouclew (or, with MISSING = 1, bouclem on 5 % of X's cells missing)
 * leave-one-out, centred, on data like the users' (three latent scores and
 * noise): prints the best wall time of REPS calls and the sum of the
 * predictions (%.17g), so that two builds can be compared in turn and
 * checked for the same bits.  Link against a build's quorvex.so and
 * libquorvex_standin_host.so:
 *   gcc -O2 -std=gnu11 -Iinst/include bench/whole_models_ab.c -o ab \
 *       BUILD/quorvex.so BUILD/libquorvex_standin_host.so -lm -Wl,-rpath,BUILD
 *   ./ab N P Q NCOMP THREADS MISSING REPS */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include "quorvex.h"
#include "ab_driver.h"
int main(int argc, char** argv)
{
    int n = atoi(argv[1]), p = atoi(argv[2]), q = atoi(argv[3]), ncomp = atoi(argv[4]);
    int threads = atoi(argv[5]), missing = atoi(argv[6]), reps = atoi(argv[7]);
    double *X = malloc(sizeof(double) * n * p), *Y = malloc(sizeof(double) * n * q);
    double T[3 * 100000];
    for (int i = 0; i < n * 3; ++i) T[i] = gauss();
    for (int j = 0; j < p; ++j) { double a = gauss(), b = gauss(), c = gauss();
        for (int i = 0; i < n; ++i) X[i + j * n] = a * T[i] + b * T[i + n] + c * T[i + 2 * n] + 0.3 * gauss(); }
    for (int r = 0; r < q; ++r) { double a = gauss(), b = gauss(), c = gauss();
        for (int i = 0; i < n; ++i) Y[i + r * n] = a * T[i] + b * T[i + n] + c * T[i + 2 * n] + 0.3 * gauss(); }
    if (missing) for (int e = 0; e < n * p; ++e) if (unif() < 0.05) X[e] = NAN;
    int nseg = n, *start = malloc(sizeof(int) * (n + 1)), *rows = malloc(sizeof(int) * n);
    for (int i = 0; i <= n; ++i) start[i] = i;
    for (int i = 0; i < n; ++i) rows[i] = i;
    int first = 0, last = nseg, center = 1, scaled = 0, keep = 0;
    double *xfac = calloc((size_t)p * nseg, sizeof(double));
    double *pred = malloc(sizeof(double) * n * q * (ncomp + 1)), *xres = malloc(sizeof(double) * n * (ncomp + 1));
    int *passes = malloc(sizeof(int) * nseg * ncomp), *status = malloc(sizeof(int) * nseg * ncomp);
    double *tcv = malloc(sizeof(double) * n * ncomp), *tss = malloc(sizeof(double) * nseg * ncomp);
    double best = 1e30, sum = 0;
    for (int k = 0; k < reps; ++k) {
        double t0 = now();
        (missing ? bouclem : bouclew)(X, Y, &n, &p, &q, &ncomp, &nseg, start, rows, &first, &last, &center, &scaled,
                xfac, pred, xres, passes, status, &threads, tcv, tss, &keep, NULL, NULL, NULL, NULL, NULL);
        double t = now() - t0; if (t < best) best = t;
    }
    for (int e = 0; e < n * q * (ncomp + 1); ++e) sum += pred[e];
    printf("%.4f %.17g\n", best, sum);
    return 0;
}
