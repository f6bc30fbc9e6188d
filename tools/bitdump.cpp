// Runs the whole fit on a data file and prints every output as the hex bits
// of its doubles, one line per array, so that builds with different compilers
// or flags can be compared with diff.
//
//   quorvex_bitdump FILE NX NCOMP
//
// FILE has a header line and ';'-separated numeric columns: the first NX are
// X, the rest Y.  Columns are centred here (sum / n, then each entry minus
// the mean); RSS before the first component is the sum of squares of Y.
#include "quorvex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Matrix = std::vector<double>;

bool read_table(const char* path, int& rows, int& cols, Matrix& byRow)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    cols = 1;
    for (char ch : line) cols += ch == ';';
    rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream fields(line);
        std::string field;
        int c = 0;
        while (std::getline(fields, field, ';')) {
            byRow.push_back(std::strtod(field.c_str(), nullptr));
            ++c;
        }
        if (c != cols) return false;
        ++rows;
    }
    return rows > 0;
}

Matrix centred_columns(const Matrix& byRow, int rows, int cols, int first, int count)
{
    Matrix m(static_cast<size_t>(rows) * count);
    for (int j = 0; j < count; ++j) {
        double sum = 0.0;
        for (int i = 0; i < rows; ++i) sum = sum + byRow[i * cols + first + j];
        const double mean = sum / rows;
        for (int i = 0; i < rows; ++i) m[i + j * rows] = byRow[i * cols + first + j] - mean;
    }
    return m;
}

void print(const char* name, const Matrix& m)
{
    std::printf("%s", name);
    for (double x : m) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        std::printf(" %016llx", static_cast<unsigned long long>(bits));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: quorvex_bitdump FILE NX NCOMP [THREADS]\n";
        return 2;
    }
    // With THREADS the threaded form runs; its bits must be the same.
    const int threads = argc == 5 ? std::atoi(argv[4]) : 0;
    int n = 0, cols = 0;
    Matrix table;
    if (!read_table(argv[1], n, cols, table)) {
        std::cerr << "cannot read a numeric ';'-separated table from " << argv[1] << "\n";
        return 1;
    }
    const int p = std::atoi(argv[2]);
    const int q = cols - p;
    const int ncomp = std::atoi(argv[3]);
    if (p < 1 || q < 1 || ncomp < 1) {
        std::cerr << "need 1 <= NX < " << cols << " columns and NCOMP >= 1\n";
        return 2;
    }
    Matrix X = centred_columns(table, n, cols, 0, p);
    Matrix Y = centred_columns(table, n, cols, p, q);
    const size_t N = n, Pn = p, Qn = q, H = ncomp;
    Matrix RSS(Qn * (H + 1));
    for (size_t r = 0; r < Qn; ++r) {
        double s = 0.0;
        for (size_t i = 0; i < N; ++i) s = s + Y[i + r * N] * Y[i + r * N];
        RSS[r] = s;
    }
    Matrix wold(Pn), dw(Pn), wcv(Pn), woldcv(Pn), dwcv(Pn), tcv(N - 1), ucv(N - 1), ccv(Qn),
        yhcv(Qn), E(N * Qn), C(Qn * H), PRESS(Qn * H), Q2(Qn * H), P(Pn * H), W(Pn * H),
        T(N * H), U(N * H);
    const int fitted =
        argc == 5
            ? bouclep(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(), nullptr, dw.data(),
                      wcv.data(), woldcv.data(), dwcv.data(), tcv.data(), ucv.data(),
                      ccv.data(), yhcv.data(), E.data(), RSS.data(), C.data(), PRESS.data(),
                      Q2.data(), P.data(), W.data(), T.data(), U.data(), &threads)
            : boucle(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(), nullptr, dw.data(),
                     wcv.data(), woldcv.data(), dwcv.data(), tcv.data(), ucv.data(),
                     ccv.data(), yhcv.data(), E.data(), RSS.data(), C.data(), PRESS.data(),
                     Q2.data(), P.data(), W.data(), T.data(), U.data());
    std::printf("fitted %d\n", fitted);
    print("W", W);
    print("T", T);
    print("P", P);
    print("C", C);
    print("U", U);
    print("RSS", RSS);
    print("PRESS", PRESS);
    print("Q2", Q2);
    print("E", E);
    print("X", X);
    print("Y", Y);
    return 0;
}
