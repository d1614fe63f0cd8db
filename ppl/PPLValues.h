// Typed values of the pulse language: type words, SPPLVariable with its conversions,
// typed store and the operators the stack machine applies.
#pragma once

#include <string>

namespace pplparserspc {

// The low four bits of a type word.
enum SPPLValueType : int {
  cvvtUnknown = 0,
  vtReal = 1,
  vtInt = 2,
  vtTime = 3,   // real value, seconds
  vtBool = 4,   // int value, non-zero is true
  vtString = 5,
  cvvtFreq = 6, // real value, hertz
  cvvtPhase = 7, // real value, degrees
  cvvtArrayPtr = 8, // int value = address of the first element
  cvvtSignal = 9,   // real weight, int signal number, text signal name
  cvvtError = 10,   // a rejected combination
};

// Flag bits above the type.
constexpr int vfTypeMask = 0xF;
constexpr int vfLiteral = 0x100;   // written in the program text
constexpr int vfExternal = 0x1000; // declared; offered as a program parameter
constexpr int vfSignal = 0x2000;   // declared SIGNAL (or the default signal)
constexpr int vfAssigned = 0x4000; // created by an assignment, and "triggers"

inline int TypeOf(int typeWord) { return typeWord & vfTypeMask; }
// Real, time, frequency and phase keep their value in the real field.
inline bool IsRealLike(int typeWord) {
  int t = TypeOf(typeWord);
  return t == vtReal || t == vtTime || t == cvvtFreq || t == cvvtPhase;
}

// "Unknown", "real", "int", ... as messages show them.
const char *TypeNameOf(int typeWord);
// The enumerator spelling ("vtTime", "cvvtError"), used in "Incorrect expression" texts.
const char *TypeEnumName(int typeWord);

class SPPLVariable {
public:
  SPPLVariable() = default;
  explicit SPPLVariable(int typeWord) : TypeWord(typeWord) {}
  SPPLVariable(int typeWord, std::string name) : TypeWord(typeWord), Name(std::move(name)) {}

  // The integers side by side: a long program holds one entry per literal, and the entry
  // stays at 88 bytes rather than 96.
  int TypeWord = 0;
  int IntValue = 0;
  int ElementCount = 0; // arrays: element count; elements: position from 0
  double RealValue = 0.0;
  std::string Name;
  std::string TextValue;

  int Type() const { return TypeOf(TypeWord); }

  // Real-like and signal values truncate toward zero (saturating; NaN gives 0).
  int AsInt() const;
  double AsReal() const;
  // Ints: positive; bools: non-zero; real-like: above 0.5; other types false.
  bool IsTrue() const;
  std::string Text() const;
  // Ints round half up (floor(x + 0.5)), bools test x > 0.5; other types are unchanged.
  void SetReal(double x);
  void SetInt(int typeWord, int v) {
    TypeWord = typeWord;
    IntValue = v;
  }
  // Store into a program variable: takes the source's type but keeps its own external and
  // signal bits.
  void Assign(const SPPLVariable &source);

  std::string ValueText() const;
  // The text PRINT logs.
  std::string Describe() const;

  // Binary operators: *this is the right operand A, left the stack top L; the result lands
  // in *this. Arithmetic marks a rejected pair with cvvtError and leaves the value; an int
  // division by zero (or INT_MIN / -1) has no result: type word 0.
  void Add(const SPPLVariable &left);
  void Sub(const SPPLVariable &left);
  void Mul(const SPPLVariable &left);
  void Div(const SPPLVariable &left);
  void And(const SPPLVariable &left);
  void Or(const SPPLVariable &left);
  // Comparisons give a bool (type word 4). Ints against reals compare as reals.
  void Equal(const SPPLVariable &left);
  void NotEqual(const SPPLVariable &left);
  void Less(const SPPLVariable &left);
  void LessEqual(const SPPLVariable &left);
  void GreaterEqual(const SPPLVariable &left);
  void Greater(const SPPLVariable &left);
  void Negate();
  void Not();

private:
  void Arithmetic(const SPPLVariable &left, int opcode);
  void Compare(const SPPLVariable &left, int opcode);
  void Logical(const SPPLVariable &left, bool isAnd);
};

// Type name of a variable's type word.
inline const char *TypeName(const SPPLVariable &v) { return TypeNameOf(v.TypeWord); }

} // namespace pplparserspc
