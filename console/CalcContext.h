// The console's state between texts: the variables, the built-in function table with its
// parameter names, and the statements of the text being run; the five built-ins themselves.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace consoleparserspc {

class CalcNode;
class SConsoleServer;

class CalcContext {
public:
  // The longest sleep(); a longer, infinite or NaN delay is cut, so no console waits long.
  static constexpr int kMaxSleepMs = 60000;
  // How deep iff() may run console texts within console texts.
  static constexpr int kMaxIffNesting = 64;
  // How many iff() texts, and how many bytes of them, one console text may run in all, nested
  // ones included: a text that runs itself twice would otherwise double its work with every
  // level, and a long one would hold the console for long even within the count.
  static constexpr int kMaxIffRuns = 10000;
  static constexpr std::size_t kMaxIffBytes = std::size_t(1) << 20;

  // `server` runs the texts of iff(); without one iff() runs nothing.
  explicit CalcContext(SConsoleServer *server = nullptr);
  ~CalcContext();
  CalcContext(const CalcContext &) = delete;
  CalcContext &operator=(const CalcContext &) = delete;

  std::map<std::string, SRValue> variables;
  std::map<std::string, std::vector<std::string>> functions;
  std::vector<CalcNode *> statements; // owned
  // What sleep() waits with (milliseconds); the platform's Sleep unless a test stubs it.
  std::function<void(uint32_t)> SleepFunction;

  void ClearStatements();

  bool IsVariable(const std::string &name) const;
  // Throws SConsoleError("Unknown variable.") for an absent name.
  SRValue GetVariable(const std::string &name) const;

  bool IsFunction(const std::string &name) const;
  int GetParameterCount(const std::string &name) const;
  // -1 when the function or the parameter is unknown.
  int GetParameterIndex(const std::string &name, const std::string &parameter) const;

  // The parser's four call shapes. `list` gets one record per parameter; a given expression
  // goes into its record, and one that finds no record is deleted at once. False when the
  // shape does not fit the function (unknown name, too many arguments).
  bool BindArguments(const std::string &name, CNFunctionArguments &list);
  bool BindArguments(const std::string &name, CNFunctionArguments &list, CalcNode *a);
  bool BindArguments(const std::string &name, CNFunctionArguments &list, CalcNode *a, CalcNode *b);
  bool BindArguments(const std::string &name, CNFunctionArguments &list,
                     const std::string &parameter, CalcNode *a);
  // False when the list has no record at `index`; else evaluates the record's expression, if
  // any, into its value.
  bool EvaluateArgument(std::ostream &out, CNFunctionArguments &list, std::size_t index);

  // The built-ins. `argumentsGiven`: the call had arguments, bound or not; clear() with
  // arguments of which none could be bound removes nothing.
  void Clear(std::ostream &out, CNFunctionArguments args, bool argumentsGiven = false);
  void Whos(std::ostream &out, CNFunctionArguments args);
  void Help(std::ostream &out, CNFunctionArguments args);
  void Sleep(std::ostream &out, CNFunctionArguments args);
  void Iff(std::ostream &out, CNFunctionArguments args);

  // How many iff() texts are running inside one another now.
  int IffNesting() const { return iffNesting_; }
  // The outermost console execution starts each text with a fresh iff() allowance.
  void ResetIffRuns() {
    iffRuns_ = 0;
    iffBytes_ = 0;
  }

private:
  std::vector<std::string> *Parameters(const std::string &name);
  const std::vector<std::string> *Parameters(const std::string &name) const;

  SConsoleServer *server_;
  int iffNesting_ = 0;
  int iffRuns_ = 0;
  std::size_t iffBytes_ = 0;
};

} // namespace consoleparserspc
