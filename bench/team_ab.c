/* bouclef (the per-component schemes, centred, each left-out fit centred on
 * its own rows) on data like the users' (three latent scores and noise),
 * NSEG segments of consecutive rows (NSEG = N: leave-one-out): prints the
 * best wall time of REPS calls and a sum over PRESS, W and T (%.17g), so
 * that two builds can be compared in turn and checked for the same bits.
 * One thread fits the components in turn; more pipeline them on the team.
 * Link against a build's quorvex.so and libquorvex_standin_host.so:
 *   gcc -O2 -std=gnu11 -Iinst/include bench/team_ab.c -o ab \
 *       BUILD/quorvex.so BUILD/libquorvex_standin_host.so -lm -Wl,-rpath,BUILD
 *   ./ab N P Q NCOMP NSEG THREADS REPS */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "quorvex.h"
#include "ab_driver.h"
int main(int argc, char** argv)
{
    int n = atoi(argv[1]), p = atoi(argv[2]), q = atoi(argv[3]), ncomp = atoi(argv[4]);
    int nseg = atoi(argv[5]), threads = atoi(argv[6]), reps = atoi(argv[7]);
    double *X0 = malloc(sizeof(double) * n * p), *Y0 = malloc(sizeof(double) * n * q);
    double *T0 = malloc(sizeof(double) * n * 3);
    for (int i = 0; i < n * 3; ++i) T0[i] = gauss();
    for (int j = 0; j < p; ++j) { double a = gauss(), b = gauss(), c = gauss();
        for (int i = 0; i < n; ++i) X0[i + j * n] = a * T0[i] + b * T0[i + n] + c * T0[i + 2 * n] + 0.3 * gauss(); }
    for (int r = 0; r < q; ++r) { double a = gauss(), b = gauss(), c = gauss();
        for (int i = 0; i < n; ++i) Y0[i + r * n] = a * T0[i] + b * T0[i + n] + c * T0[i + 2 * n] + 0.3 * gauss(); }
    /* Centred on all rows, as R prepares them; the segments' fits centre again. */
    for (int j = 0; j < p; ++j) { double m = 0; for (int i = 0; i < n; ++i) m += X0[i + j * n]; m /= n; for (int i = 0; i < n; ++i) X0[i + j * n] -= m; }
    for (int r = 0; r < q; ++r) { double m = 0; for (int i = 0; i < n; ++i) m += Y0[i + r * n]; m /= n; for (int i = 0; i < n; ++i) Y0[i + r * n] -= m; }
    int *start = malloc(sizeof(int) * (nseg + 1)), *rows = malloc(sizeof(int) * n);
    for (int k = 0; k <= nseg; ++k) start[k] = (int)((long)n * k / nseg);
    for (int i = 0; i < n; ++i) rows[i] = i;
    int center = 1, scaled = 0, validate = 1;
    double xfac[1] = {0};
    double *X = malloc(sizeof(double) * n * p), *Y = malloc(sizeof(double) * n * q);
    double *RSS = calloc((size_t)q * (ncomp + 1), sizeof(double)), *C = malloc(sizeof(double) * q * ncomp);
    double *PRESS = malloc(sizeof(double) * q * ncomp), *Q2 = malloc(sizeof(double) * q * ncomp);
    double *P = malloc(sizeof(double) * p * ncomp), *W = malloc(sizeof(double) * p * ncomp);
    double *T = malloc(sizeof(double) * n * ncomp), *U = malloc(sizeof(double) * n * ncomp);
    int *st = malloc(sizeof(int) * ncomp), *fp = malloc(sizeof(int) * ncomp), *fs = malloc(sizeof(int) * ncomp);
    int *cp = malloc(sizeof(int) * nseg * ncomp), *cs = malloc(sizeof(int) * nseg * ncomp);
    for (int r = 0; r < q; ++r) for (int i = 0; i < n; ++i) RSS[r] += Y0[i + r * n] * Y0[i + r * n];
    double best = 1e30, sum = 0;
    for (int k = 0; k < reps; ++k) {
        memcpy(X, X0, sizeof(double) * n * p);
        memcpy(Y, Y0, sizeof(double) * n * q);
        double t0 = now();
        bouclef(X, Y, &n, &p, &q, &ncomp, &nseg, start, rows, &center, &scaled, xfac, &validate,
                RSS, C, PRESS, Q2, P, W, T, U, st, fp, fs, cp, cs, &threads);
        double t = now() - t0; if (t < best) best = t;
    }
    for (int e = 0; e < q * ncomp; ++e) sum += PRESS[e];
    for (int e = 0; e < p * ncomp; ++e) sum += W[e];
    for (int e = 0; e < n * ncomp; ++e) sum += T[e];
    printf("%.4f %.17g\n", best, sum);
    return 0;
}
