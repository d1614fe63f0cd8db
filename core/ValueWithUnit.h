// Numbers as text with a unit and an SI prefix letter ("12.3 ms", "5 kHz"): formatting and parsing.
//
// Prefix table (index 10 = no prefix fits):
//   index   0     1     2     3     4    5    6    7    8     9
//   letter  p     n     u     m    ' '   k    M    G    T     -
//   scale   1e-12 1e-9  1e-6  1e-3  1   1e3  1e6  1e9  1e12  1e20
// Number text always uses '.' whatever the locale.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

namespace unitprefix {
inline constexpr int NoPrefix = 4;
inline constexpr int NoneFits = 10;
inline constexpr char Letters[] = "pnum kMGT";
inline constexpr int Exponent[10] = {-12, -9, -6, -3, 0, 3, 6, 9, 12, 20};
inline constexpr double Scale[10] = {1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9, 1e12, 1e20};
// Index of a prefix letter, -1 when it is none.
int IndexOfLetter(int c);
} // namespace unitprefix

// Mode bits of FormatValueWithUnit.
inline constexpr uint16_t fvAutoPrefix = 0x100;  // choose the prefix; else the low 4 bits force it
inline constexpr uint16_t fvDigitIsCount = 0x200; // digit = number of significant digits

// Largest index 0..8 whose scale does not exceed |x|; 10 below 1e-12, from 1e20 on, and for NaN.
int GetPrefixIndex(double x);
// 1 when |x| < 1e-50, else trunc(log10|x| + 1) (123.4 -> 3, 0.5 -> 0, 0.005 -> -1).
int CountIntegerDigits(double x);

// `digit` is the last significant digit (a power of ten of the base unit), or with
// fvDigitIsCount the number of significant digits. `space` puts a blank before prefix and unit.
std::string FormatValueWithUnit(double x, const std::string &unit, uint16_t mode, int digit,
                                bool space);
std::wstring FormatValueWithUnitW(double x, const std::wstring &unit, uint16_t mode, int digit,
                                  bool space);

// Reads a number and the unit text behind it from the stream, checks the unit against `unit`
// and applies the prefix. `prefix` on entry: the index assumed when the text carries no unit
// (-1: a unit is required); on exit the index used. The character that ends the unit (a digit,
// ',', '.', '+' or '-') stays unread, so lists can be read value by value.
// Throws EConvertError "Digits have to be first.", "Unit does not match." or
// "Prefix of the unit is wrong.".
long double ParseValueWithUnit(std::istream &in, const std::string &unit, int &prefix);
long double ParseValueWithUnitW(std::wistream &in, const std::wstring &unit, int &prefix);

// Text wrappers (a null text reads as an empty one). Those ending in Or return `def` on any failure.
long double ParseValueWithUnitText(const char *text, const std::string &unit);
long double ParseValueWithUnitText(const std::string &text, const std::string &unit);
long double ParseValueWithUnitTextW(const wchar_t *text, const std::wstring &unit);
long double ParseValueWithUnitTextW(const std::wstring &text, const std::wstring &unit);
long double ParseValueWithUnitPrefix(const char *text, const std::string &unit, int &prefix);
long double ParseValueWithUnitPrefix(const std::string &text, const std::string &unit, int &prefix);
long double ParseValueWithUnitPrefixW(const wchar_t *text, const std::wstring &unit, int &prefix);
long double ParseValueWithUnitPrefixW(const std::wstring &text, const std::wstring &unit, int &prefix);
double ParseValueWithUnitOr(const char *text, const std::string &unit, double def);
double ParseValueOr(std::string text, const std::string &unit, double def);
long double ParseStreamValue(std::istream &in, const std::string &unit);
double ParseStreamValueOr(std::istream &in, const std::string &unit, double def);
