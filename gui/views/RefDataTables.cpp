#include "gui/views/RefDataTables.h"

#include "core/ValueWithUnit.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Symbol, name, colour class and isotope slots of every element up to darmstadtium.
constexpr std::array<SElementData, kElementCount> kElements = {{
    {1, "H", "hydrogen", 1, {1, 2, 3, 0, 0}},
    {2, "He", "helium", 3, {4, 0, 0, 0, 0}},
    {3, "Li", "lithium", 1, {5, 6, 0, 0, 0}},
    {4, "Be", "beryllium", 1, {7, 0, 0, 0, 0}},
    {5, "B", "boron", 3, {8, 9, 0, 0, 0}},
    {6, "C", "carbon", 3, {10, 11, 0, 0, 0}},
    {7, "N", "nitrogen", 3, {12, 13, 0, 0, 0}},
    {8, "O", "oxygen", 3, {14, 0, 0, 0, 0}},
    {9, "F", "fluorine", 3, {15, 0, 0, 0, 0}},
    {10, "Ne", "neon", 3, {16, 0, 0, 0, 0}},
    {11, "Na", "sodium", 1, {17, 18, 0, 0, 0}},
    {12, "Mg", "magnesium", 1, {19, 0, 0, 0, 0}},
    {13, "Al", "aluminum", 3, {20, 0, 0, 0, 0}},
    {14, "Si", "silicon", 3, {21, 0, 0, 0, 0}},
    {15, "P", "phosphorus", 3, {22, 0, 0, 0, 0}},
    {16, "S", "sulfur", 3, {23, 0, 0, 0, 0}},
    {17, "Cl", "chlorine", 3, {24, 25, 26, 0, 0}},
    {18, "Ar", "argon", 3, {27, 0, 0, 0, 0}},
    {19, "K", "potassium", 1, {28, 29, 30, 0, 0}},
    {20, "Ca", "calcium", 1, {31, 32, 0, 0, 0}},
    {21, "Sc", "scandium", 2, {33, 0, 0, 0, 0}},
    {22, "Ti", "titanium", 2, {34, 35, 0, 0, 0}},
    {23, "V", "vanadium", 2, {36, 37, 0, 0, 0}},
    {24, "Cr", "chromium", 2, {38, 0, 0, 0, 0}},
    {25, "Mn", "manganese", 2, {39, 40, 0, 0, 0}},
    {26, "Fe", "iron", 2, {41, 0, 0, 0, 0}},
    {27, "Co", "cobalt", 2, {42, 43, 0, 0, 0}},
    {28, "Ni", "nickel", 2, {44, 0, 0, 0, 0}},
    {29, "Cu", "copper", 2, {45, 46, 0, 0, 0}},
    {30, "Zn", "zinc", 2, {47, 0, 0, 0, 0}},
    {31, "Ga", "gallium", 3, {48, 49, 0, 0, 0}},
    {32, "Ge", "germanium", 3, {50, 0, 0, 0, 0}},
    {33, "As", "arsenic", 3, {51, 0, 0, 0, 0}},
    {34, "Se", "selenium", 3, {52, 53, 0, 0, 0}},
    {35, "Br", "bromine", 3, {54, 55, 0, 0, 0}},
    {36, "Kr", "krypton", 3, {56, 57, 0, 0, 0}},
    {37, "Rb", "rubidium", 1, {58, 59, 0, 0, 0}},
    {38, "Sr", "strontium", 1, {60, 0, 0, 0, 0}},
    {39, "Y", "yttrium", 2, {61, 0, 0, 0, 0}},
    {40, "Zr", "zirconium", 2, {62, 0, 0, 0, 0}},
    {41, "Nb", "niobium", 2, {63, 0, 0, 0, 0}},
    {42, "Mo", "molybdenum", 2, {64, 65, 0, 0, 0}},
    {43, "Tc", "technetium", 2, {66, 0, 0, 0, 0}},
    {44, "Ru", "ruthenium", 2, {67, 68, 0, 0, 0}},
    {45, "Rh", "rhodium", 2, {69, 70, 0, 0, 0}},
    {46, "Pd", "palladium", 2, {71, 0, 0, 0, 0}},
    {47, "Ag", "silver", 2, {72, 73, 0, 0, 0}},
    {48, "Cd", "cadmium", 2, {74, 75, 0, 0, 0}},
    {49, "In", "indium", 3, {76, 77, 0, 0, 0}},
    {50, "Sn", "tin", 3, {78, 79, 80, 0, 0}},
    {51, "Sb", "antimony", 3, {81, 82, 83, 0, 0}},
    {52, "Te", "tellurium", 3, {84, 85, 0, 0, 0}},
    {53, "I", "iodine", 3, {86, 87, 0, 0, 0}},
    {54, "Xe", "xenon", 3, {88, 89, 0, 0, 0}},
    {55, "Cs", "caesium", 1, {90, 91, 92, 93, 0}},
    {56, "Ba", "barium", 1, {94, 95, 96, 0, 0}},
    {57, "La", "lanthanium", 4, {97, 98, 99, 0, 0}},
    {58, "Ce", "cerium", 4, {100, 101, 0, 0, 0}},
    {59, "Pr", "praesodymium", 4, {102, 0, 0, 0, 0}},
    {60, "Nd", "neodymium", 4, {103, 104, 0, 0, 0}},
    {61, "Pm", "promethium", 4, {105, 0, 0, 0, 0}},
    {62, "Sm", "samarium", 4, {106, 107, 108, 0, 0}},
    {63, "Eu", "europium", 4, {109, 110, 111, 112, 113}},
    {64, "Gd", "gadolinium", 4, {114, 115, 0, 0, 0}},
    {65, "Tb", "terbium", 4, {116, 117, 118, 0, 0}},
    {66, "Dy", "dysprosium", 4, {119, 120, 0, 0, 0}},
    {67, "Ho", "holmium", 4, {121, 0, 0, 0, 0}},
    {68, "Er", "erbium", 4, {122, 0, 0, 0, 0}},
    {69, "Tm", "thulium", 4, {123, 124, 0, 0, 0}},
    {70, "Yb", "ytterbium", 4, {125, 126, 0, 0, 0}},
    {71, "Lu", "lutetium", 4, {127, 128, 129, 130, 0}},
    {72, "Hf", "hafnium", 2, {131, 132, 0, 0, 0}},
    {73, "Ta", "tantalum", 2, {133, 0, 0, 0, 0}},
    {74, "W", "tungsten", 2, {134, 0, 0, 0, 0}},
    {75, "Re", "rhenium", 2, {135, 136, 0, 0, 0}},
    {76, "Os", "osmium", 2, {137, 138, 0, 0, 0}},
    {77, "Ir", "iridium", 2, {139, 140, 0, 0, 0}},
    {78, "Pt", "platinum", 2, {141, 0, 0, 0, 0}},
    {79, "Au", "gold", 2, {142, 0, 0, 0, 0}},
    {80, "Hg", "mercury", 2, {143, 144, 0, 0, 0}},
    {81, "Tl", "thalium", 3, {145, 146, 147, 0, 0}},
    {82, "Pb", "lead", 3, {148, 0, 0, 0, 0}},
    {83, "Bi", "bismuth", 3, {149, 150, 0, 0, 0}},
    {84, "Po", "polonium", 3, {151, 0, 0, 0, 0}},
    {85, "At", "astatine", 3, {0, 0, 0, 0, 0}},
    {86, "Rn", "radon", 3, {0, 0, 0, 0, 0}},
    {87, "Fr", "francium", 1, {0, 0, 0, 0, 0}},
    {88, "Ra", "radium", 1, {0, 0, 0, 0, 0}},
    {89, "Ac", "actinium", 5, {152, 0, 0, 0, 0}},
    {90, "Th", "thorium", 5, {153, 0, 0, 0, 0}},
    {91, "Pa", "protactinium", 5, {0, 0, 0, 0, 0}},
    {92, "U", "uranium", 5, {154, 0, 0, 0, 0}},
    {93, "Np", "neptunium", 5, {0, 0, 0, 0, 0}},
    {94, "Pu", "plutonium", 5, {0, 0, 0, 0, 0}},
    {95, "Am", "americium", 5, {0, 0, 0, 0, 0}},
    {96, "Cm", "curium", 5, {0, 0, 0, 0, 0}},
    {97, "Bk", "berkelium", 5, {0, 0, 0, 0, 0}},
    {98, "Cf", "californium", 5, {0, 0, 0, 0, 0}},
    {99, "Es", "einstenium", 5, {0, 0, 0, 0, 0}},
    {100, "Fm", "fermium", 5, {0, 0, 0, 0, 0}},
    {101, "Md", "mendelevium", 5, {0, 0, 0, 0, 0}},
    {102, "No", "nobelium", 5, {0, 0, 0, 0, 0}},
    {103, "Lr", "lawrencium", 5, {0, 0, 0, 0, 0}},
    {104, "Rf", "rutherfordium", 2, {0, 0, 0, 0, 0}},
    {105, "Db", "dubnium", 2, {0, 0, 0, 0, 0}},
    {106, "Sg", "seaborgium", 2, {0, 0, 0, 0, 0}},
    {107, "Bh", "bohrium", 2, {0, 0, 0, 0, 0}},
    {108, "Hs", "hassium", 2, {0, 0, 0, 0, 0}},
    {109, "Mt", "meitnerium", 2, {0, 0, 0, 0, 0}},
    {110, "Ds", "darmstadtium", 2, {0, 0, 0, 0, 0}},
}};

// Nuclear data of the isotopes the window lists.
//   Spins, magnetic moments (here as g-factors: moment in nuclear magnetons over spin) and
//   quadrupole moments in barn: N. J. Stone, "Table of nuclear magnetic dipole and electric
//   quadrupole moments" (IAEA INDC(NDS)-0658, the successor of Atomic Data and Nuclear Data
//   Tables 90 (2005) 75), quadrupole moments as recommended in INDC(NDS)-0650.
//   Abundances: IUPAC "Isotopic compositions of the elements 1997"; 0 for the isotopes that do
//   not occur in nature.
//   The rows marked "given" are the window's long-standing values and stay as they are, except
//   235U, whose g-factor is the compilation's -0.38 / 3.5 (it was ten times that).
//   tests/gui/views/data/isotopes.tsv holds the source values each row is checked against.
constexpr std::array<SIsotopeData, kIsotopeCount> kIsotopes = {{
    {1, 1, 99.989f, 0.5f, 5.585691f, 0.0f},  // given
    {1, 2, 0.012f, 1.0f, 0.857438f, 0.00286f},  // given
    {1, 3, 0.0f, 0.5f, 5.95792f, 0.0f},  // given
    {2, 3, 0.0f, 0.5f, -4.255248f, 0.0f},  // given
    {3, 6, 7.59f, 1.0f, 0.8220473f, -0.000806f},
    {3, 7, 92.41f, 1.5f, 2.170951f, -0.0400f},
    {4, 9, 100.0f, 1.5f, -0.78495f, 0.0529f},
    {5, 10, 19.9f, 3.0f, 0.600215f, 0.0845f},
    {5, 11, 80.1f, 1.5f, 1.7924326f, 0.04059f},
    {6, 13, 1.07f, 0.5f, 1.40482f, 0.0f},  // given
    {6, 14, 0.0f, 0.0f, 0.0f, 0.0f},
    {7, 14, 99.632f, 1.0f, 0.403761f, 0.0193f},  // given
    {7, 15, 0.368f, 0.5f, -0.56637768f, 0.0f},
    {8, 17, 0.038f, 2.5f, -0.757516f, -0.02578f},  // given
    {9, 19, 100.0f, 0.5f, 5.257736f, 0.0f},
    {10, 21, 0.27f, 1.5f, -0.441198f, 0.102f},
    {11, 22, 0.0f, 3.0f, 0.582f, 0.180f},
    {11, 23, 100.0f, 1.5f, 1.478348f, 0.104f},
    {12, 25, 10.0f, 2.5f, -0.34218f, 0.199f},
    {13, 27, 100.0f, 2.5f, 1.4566028f, 0.1466f},
    {14, 29, 4.6832f, 0.5f, -1.11058f, 0.0f},
    {15, 31, 100.0f, 0.5f, 2.2632f, 0.0f},  // given
    {16, 33, 0.76f, 1.5f, 0.429214f, -0.0678f},
    {17, 35, 75.78f, 1.5f, 0.5479162f, -0.0817f},
    {17, 36, 0.0f, 2.0f, 0.642735f, -0.0178f},
    {17, 37, 24.22f, 1.5f, 0.4560824f, -0.0644f},
    {18, 39, 0.0f, 3.5f, -0.4537f, -0.12f},
    {19, 39, 93.2581f, 1.5f, 0.26098f, 0.0585f},
    {19, 40, 0.0117f, 4.0f, -0.324525f, -0.073f},
    {19, 41, 6.7302f, 1.5f, 0.1432467f, 0.0711f},
    {20, 41, 0.0f, 3.5f, -0.4556517f, -0.0665f},
    {20, 43, 0.135f, 3.5f, -0.37637f, -0.0408f},
    {21, 45, 100.0f, 3.5f, 1.35899f, -0.220f},
    {22, 47, 7.44f, 2.5f, -0.31539f, 0.302f},
    {22, 49, 5.41f, 3.5f, -0.315477f, 0.247f},
    {23, 50, 0.25f, 6.0f, 0.5576148f, 0.21f},
    {23, 51, 99.75f, 3.5f, 1.47106f, -0.043f},
    {24, 53, 9.501f, 1.5f, -0.31636f, -0.15f},
    {25, 53, 0.0f, 3.5f, 1.439f, 0.17f},
    {25, 55, 100.0f, 2.5f, 1.3819f, 0.33f},  // given
    {26, 57, 2.119f, 0.5f, 0.1809f, 0.0f},
    {27, 59, 100.0f, 3.5f, 1.322f, 0.42f},
    {27, 60, 0.0f, 5.0f, 0.7598f, 0.46f},
    {28, 61, 1.1399f, 1.5f, -0.50001f, 0.162f},
    {29, 63, 69.17f, 1.5f, 1.484f, -0.211f},  // given
    {29, 65, 30.83f, 1.5f, 1.5878f, -0.204f},
    {30, 67, 4.1f, 2.5f, 0.350192f, 0.150f},
    {31, 69, 60.108f, 1.5f, 1.34439f, 0.171f},
    {31, 71, 39.892f, 1.5f, 1.70818f, 0.107f},
    {32, 73, 7.73f, 4.5f, -0.1954373f, -0.19f},
    {33, 75, 100.0f, 1.5f, 0.95965f, 0.314f},
    {34, 77, 7.63f, 0.5f, 1.07008f, 0.0f},
    {34, 79, 0.0f, 3.5f, -0.29f, 0.8f},
    {35, 79, 50.69f, 1.5f, 1.404267f, 0.313f},
    {35, 81, 49.31f, 1.5f, 1.513708f, 0.262f},
    {36, 83, 11.49f, 4.5f, -0.215704f, 0.259f},
    {36, 85, 0.0f, 4.5f, -0.2233f, 0.443f},
    {37, 85, 72.17f, 2.5f, 0.541192f, 0.276f},
    {37, 87, 27.83f, 1.5f, 1.83421f, 0.1335f},
    {38, 87, 7.0f, 4.5f, -0.24284f, 0.305f},
    {39, 89, 100.0f, 0.5f, -0.2748308f, 0.0f},
    {40, 91, 11.22f, 2.5f, -0.521448f, -0.176f},
    {41, 93, 100.0f, 4.5f, 1.3712f, -0.32f},
    {42, 95, 15.92f, 2.5f, -0.3657f, -0.022f},
    {42, 97, 9.55f, 2.5f, -0.3734f, 0.255f},
    {43, 99, 0.0f, 4.5f, 1.2632f, -0.129f},
    {44, 99, 12.76f, 2.5f, -0.256f, 0.079f},
    {44, 101, 17.06f, 2.5f, -0.288f, 0.46f},
    {45, 102, 0.0f, 6.0f, 0.673333f, 0.0f},  // 102mRh (6+)
    {45, 103, 100.0f, 0.5f, -0.1768f, 0.0f},
    {46, 105, 22.33f, 2.5f, -0.257f, 0.660f},
    {47, 107, 51.839f, 0.5f, -0.22714f, 0.0f},
    {47, 109, 48.161f, 0.5f, -0.26112f, 0.0f},
    {48, 111, 12.8f, 0.5f, -1.18977f, 0.0f},
    {48, 113, 12.22f, 0.5f, -1.244602f, 0.0f},
    {49, 113, 4.29f, 4.5f, 1.2286f, 0.759f},
    {49, 115, 95.71f, 4.5f, 1.2313f, 0.770f},
    {50, 115, 0.34f, 0.5f, -1.8377f, 0.0f},
    {50, 117, 7.68f, 0.5f, -2.00208f, 0.0f},
    {50, 119, 8.59f, 0.5f, -2.09456f, 0.0f},
    {51, 121, 57.21f, 2.5f, 1.3454f, -0.543f},
    {51, 123, 42.79f, 3.5f, 0.72851f, -0.692f},
    {51, 125, 0.0f, 3.5f, 0.751f, 0.0f},
    {52, 123, 0.89f, 0.5f, -1.473896f, 0.0f},
    {52, 125, 7.07f, 0.5f, -1.7770102f, 0.0f},
    {53, 127, 100.0f, 2.5f, 1.12531f, -0.696f},
    {53, 129, 0.0f, 3.5f, 0.74886f, -0.488f},
    {54, 129, 26.44f, 0.5f, -1.55595f, 0.0f},
    {54, 131, 21.18f, 1.5f, 0.461f, -0.114f},
    {55, 133, 100.0f, 3.5f, 0.7377214f, -0.00343f},
    {55, 134, 0.0f, 4.0f, 0.74843f, 0.37f},
    {55, 135, 0.0f, 3.5f, 0.78069f, 0.048f},
    {55, 137, 0.0f, 3.5f, 0.81466f, 0.048f},
    {56, 133, 0.0f, 0.5f, -1.5433f, 0.0f},
    {56, 135, 6.592f, 1.5f, 0.55863f, 0.160f},
    {56, 137, 11.232f, 1.5f, 0.62491f, 0.245f},
    {57, 137, 0.0f, 3.5f, 0.7714f, 0.21f},
    {57, 138, 0.09f, 5.0f, 0.742729f, 0.39f},
    {57, 139, 99.91f, 3.5f, 0.795156f, 0.200f},
    {58, 138, 0.251f, 0.0f, 0.0f, 0.0f},
    {58, 140, 88.45f, 0.0f, 0.0f, 0.0f},  // given
    {59, 141, 100.0f, 2.5f, 1.7102f, -0.077f},
    {60, 143, 12.2f, 3.5f, -0.3043f, -0.61f},
    {60, 145, 8.3f, 3.5f, -0.187f, -0.314f},
    {61, 147, 0.0f, 3.5f, 0.737f, 0.74f},
    {62, 147, 14.99f, 3.5f, -0.232f, -0.26f},
    {62, 149, 13.82f, 3.5f, -0.1908f, 0.078f},
    {62, 151, 0.0f, 2.5f, 0.1444f, 0.71f},
    {63, 151, 47.81f, 2.5f, 1.3887f, 0.903f},
    {63, 152, 0.0f, 3.0f, -0.6467f, 2.72f},
    {63, 153, 52.19f, 2.5f, 0.6134f, 2.41f},
    {63, 154, 0.0f, 3.0f, -0.6683f, 2.85f},
    {63, 155, 0.0f, 2.5f, 0.608f, 2.5f},
    {64, 155, 14.8f, 1.5f, -0.1715f, 1.27f},
    {64, 157, 15.65f, 1.5f, -0.2265f, 1.35f},
    {65, 157, 0.0f, 1.5f, 1.34f, 1.40f},
    {65, 159, 100.0f, 1.5f, 1.343f, 1.432f},
    {65, 160, 0.0f, 3.0f, 0.5967f, 3.85f},
    {66, 161, 18.91f, 2.5f, -0.192f, 2.51f},
    {66, 163, 24.9f, 2.5f, 0.269f, 2.65f},
    {67, 165, 100.0f, 3.5f, 1.668f, 3.58f},
    {68, 167, 22.93f, 3.5f, -0.1611f, 3.57f},
    {69, 169, 100.0f, 0.5f, -0.462f, 0.0f},
    {69, 171, 0.0f, 0.5f, -0.456f, 0.0f},
    {70, 171, 14.28f, 0.5f, 0.98734f, 0.0f},
    {70, 173, 16.13f, 2.5f, -0.2592f, 2.80f},
    {71, 173, 0.0f, 3.5f, 0.6517f, 3.53f},
    {71, 174, 0.0f, 1.0f, 1.988f, 0.773f},
    {71, 175, 97.41f, 3.5f, 0.6378f, 3.49f},
    {71, 176, 2.59f, 7.0f, 0.452f, 4.97f},  // given
    {72, 177, 18.6f, 3.5f, 0.2267f, 3.37f},
    {72, 179, 13.62f, 4.5f, -0.1424f, 3.79f},
    {73, 181, 99.988f, 3.5f, 0.67729f, 3.17f},
    {74, 183, 14.31f, 0.5f, 0.2355695f, 0.0f},
    {75, 185, 37.4f, 2.5f, 1.2748f, 2.18f},
    {75, 187, 62.6f, 2.5f, 1.2879f, 2.07f},
    {76, 187, 1.96f, 0.5f, 0.1293038f, 0.0f},
    {76, 189, 16.15f, 1.5f, 0.439956f, 0.86f},
    {77, 191, 37.3f, 1.5f, 0.1005f, 0.816f},
    {77, 193, 62.7f, 1.5f, 0.1091f, 0.751f},
    {78, 195, 33.832f, 0.5f, 1.2190f, 0.0f},
    {79, 197, 100.0f, 1.5f, 0.097164f, 0.547f},
    {80, 199, 16.87f, 0.5f, 1.011771f, 0.0f},
    {80, 201, 13.18f, 1.5f, -0.373484f, 0.387f},
    {81, 203, 29.524f, 0.5f, 3.24451574f, 0.0f},
    {81, 204, 0.0f, 2.0f, 0.045f, 0.0f},
    {81, 205, 70.476f, 0.5f, 3.2764292f, 0.0f},
    {82, 207, 22.1f, 0.5f, 1.18512f, 0.0f},
    {83, 207, 0.0f, 4.5f, 0.9092f, -0.76f},
    {83, 209, 100.0f, 4.5f, 0.9134f, -0.516f},
    {84, 209, 0.0f, 0.5f, 1.5f, 0.0f},
    {89, 227, 0.0f, 1.5f, 0.73f, 1.7f},
    {90, 229, 0.0f, 2.5f, 0.18f, 4.3f},
    {92, 235, 0.72f, 3.5f, -0.108571f, 5.5f},  // given
}};

} // namespace

const std::array<SElementData, kElementCount> &ElementTable() { return kElements; }
const std::array<SIsotopeData, kIsotopeCount> &IsotopeTable() { return kIsotopes; }

// clang-format off
const int32_t PeriodicLayout[kLayoutRows][kLayoutColumns] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
    {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10},
    {11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 14, 15, 16, 17, 18},
    {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36},
    {37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54},
    {55, 56, 0, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86},
    {87, 88, 0, 104, 105, 106, 107, 108, 109, 110, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 0},
    {0, 0, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 0},
};
// clang-format on

namespace refdata {

int HitTestPeriodicTable(int x, int y) {
  if (x < 0 || y < 0)
    return -1;
  const int row = y / CellHeight;
  const int column = x / CellWidth;
  if (row >= kLayoutRows || column >= kLayoutColumns)
    return -1;
  return PeriodicLayout[row][column] - 1;
}

int IsotopeCount(int element) {
  if (element < 0 || element >= kElementCount)
    return 0;
  int n = 0;
  while (n < 5 && kElements[static_cast<size_t>(element)].Isotopes[n] != 0)
    ++n;
  return n;
}

std::string ElementCaption(int element) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Spectroscopic Data [%d: %s]", element + 1,
                kElements[static_cast<size_t>(element)].Name);
  return buf;
}

double LarmorFrequency(const SIsotopeData &iso, double tesla) {
  return std::fabs(static_cast<double>(iso.Gn) * tesla * kMuNOverH);
}

const std::array<std::string, 6> &IsotopeHeader() {
  static const std::array<std::string, 6> header = {"Isotope",     "Spin",        "gn",
                                                    "Larmor Freq", "Nat. abund.", "Quad. mom."};
  return header;
}

namespace {
// The cells that do not depend on the field, made once: "Show All" then formats only the
// frequencies.
std::array<std::string, 6> FixedCells(const SIsotopeData &iso) {
  std::array<std::string, 6> cells;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %s", iso.A, kElements[static_cast<size_t>(iso.Z - 1)].Symbol);
  cells[0] = buf;
  std::snprintf(buf, sizeof buf, " %3.1f", static_cast<double>(iso.Spin));
  cells[1] = buf;
  std::snprintf(buf, sizeof buf, "%8.6f", static_cast<double>(iso.Gn));
  cells[2] = buf;
  std::snprintf(buf, sizeof buf, "%8.4g %%", static_cast<double>(iso.Abundance));
  cells[4] = buf;
  if (iso.Spin < 1.0f) {
    cells[5] = "      -      ";
  } else {
    std::snprintf(buf, sizeof buf, "%8.4g", static_cast<double>(iso.Quadrupole));
    cells[5] = buf;
  }
  return cells;
}

const std::array<std::array<std::string, 6>, kIsotopeCount> &AllFixedCells() {
  static const auto cells = [] {
    std::array<std::array<std::string, 6>, kIsotopeCount> all;
    for (size_t j = 0; j < all.size(); ++j)
      all[j] = FixedCells(kIsotopes[j]);
    return all;
  }();
  return cells;
}
} // namespace

const std::array<std::string, 6> &FixedIsotopeCells(int j) { return AllFixedCells()[static_cast<size_t>(j)]; }

std::string LarmorText(int j, double tesla) {
  return FormatValueWithUnit(LarmorFrequency(kIsotopes[static_cast<size_t>(j)], tesla), "Hz", fvAutoPrefix, 3, true);
}

std::array<std::string, 6> IsotopeRowTexts(int j, double tesla) {
  std::array<std::string, 6> cells = FixedIsotopeCells(j);
  cells[3] = LarmorText(j, tesla);
  return cells;
}

namespace {
std::vector<int> TableOrder() {
  std::vector<int> order(kIsotopeCount);
  for (int i = 0; i < kIsotopeCount; ++i)
    order[static_cast<size_t>(i)] = i;
  return order;
}

std::vector<int> LarmorOrder() {
  std::vector<int> order = TableOrder();
  // A bubble sort that swaps only on a strictly smaller right neighbour: stable, so isotopes of
  // equal |Gn| keep their table order.
  auto key = [](int i) { return std::fabs(kIsotopes[static_cast<size_t>(i)].Gn); };
  for (int n = kIsotopeCount - 1; n >= 1; --n)
    for (int j = 0; j < n; ++j)
      if (key(order[static_cast<size_t>(j) + 1]) < key(order[static_cast<size_t>(j)]))
        std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(j) + 1]);
  return order;
}
} // namespace

const std::vector<int> &ShowAllOrder(bool sortLarmor) {
  // The table is fixed, and so are both orders.
  static const std::vector<int> table = TableOrder(), larmor = LarmorOrder();
  return sortLarmor ? larmor : table;
}

} // namespace refdata
