// Numerical routines on arrays of doubles: radix-2 FFT, Savitzky-Golay smoothing and first
// derivative, and searches for the minimum, the maximum and the nearest element.
#pragma once

// Complex transform of N points: X[k] = sum x[n] e^(-2 pi i kn/N), unscaled; the inverse uses
// e^(+2 pi i kn/N) and divides by N. `imagIn` may be null (a real input). The outputs may be
// the inputs (in place). False, outputs untouched, when N is not a power of two of at least 2.
// Safe to call from several threads at once.
bool FFT(const double *realIn, const double *imagIn, double *realOut, double *imagOut, int n,
         bool inverse);
bool IsPowerOfTwo(int n);
// log2 of a power of two (the position of its lowest set bit); 0 below 2.
int NumberOfBitsNeeded(int n);
// The lowest `bits` bits of `index` in reverse order.
int ReverseBits(int index, int bits);
// The largest power of two not above n; 0 for n below 1.
int LargestPowerOfTwo(int n);

// Smooths (mode other than 1) or differentiates (mode 1, per sample step) `count` points from
// in[first] into out[0 .. count-1] with the window's fixed coefficients. Windows 1, 3, 7, 9, 11,
// 13 and 15 are used as given, any other as 5. The `m` points at each end copy the nearest
// computed one. A trace shorter than the window is filtered with the largest window that fits.
// Returns the half width m of the window used.
int SavitzkyGolayFilter(const double *in, int first, int count, double *out, int window, int mode);
// The coefficients c(-m) .. c(m) of a half width (0..7); null for any other.
const double *SavitzkyGolayCoefficients(int halfWidth, bool derivative);

// Index of the smallest / largest value / the value nearest to x; the first on ties; 0 for n = 0.
int IndexOfMin(const double *values, int n);
int IndexOfMax(const double *values, int n);
int IndexOfNearest(const double *values, int n, double x);
