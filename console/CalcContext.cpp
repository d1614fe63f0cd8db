#include "console/CalcContext.h"

#include "console/CalcNode.h"
#include "console/ConsoleError.h"
#include "console/ConsoleServer.h"
#include "core/TextHelpers.h"
#include "platform/win/Windows.h"

#include <cmath>

namespace consoleparserspc {

namespace {

void WriteParameters(std::ostream &out, const std::vector<std::string> &parameters) {
  out << JoinStrings(parameters, ",");
}

struct SHelpText {
  const char *name;
  const char *lines[2];
};

const SHelpText kHelpTexts[] = {
    {"clear", {"clear() clear all variables", "clear('a') clear variable 'a'"}},
    {"help", {"help() list of functions", "help('clear') help for function 'clear'"}},
    {"whos", {"whos() list of variables", nullptr}},
    {"sleep", {"sleep(_delay_ms) delay in ms", nullptr}},
    {"iff", {"if(_condition, _expression) evaluate string _expression is _contion is true", nullptr}},
};

} // namespace

CalcContext::CalcContext(SConsoleServer *server)
    : SleepFunction([](uint32_t ms) { ::Sleep(ms); }), server_(server) {
  functions["clear"] = {"var"};
  functions["whos"] = {};
  functions["help"] = {"function"};
  functions["sleep"] = {"delay_ms"};
  functions["iff"] = {"condition", "expression"};
}

CalcContext::~CalcContext() { ClearStatements(); }

void CalcContext::ClearStatements() {
  for (CalcNode *node : statements) delete node;
  statements.clear();
}

bool CalcContext::IsVariable(const std::string &name) const { return variables.count(name) != 0; }

SRValue CalcContext::GetVariable(const std::string &name) const {
  auto it = variables.find(name);
  if (it == variables.end()) throw SConsoleError("Unknown variable.");
  return it->second;
}

std::vector<std::string> *CalcContext::Parameters(const std::string &name) {
  auto it = functions.find(name);
  return it == functions.end() ? nullptr : &it->second;
}

const std::vector<std::string> *CalcContext::Parameters(const std::string &name) const {
  auto it = functions.find(name);
  return it == functions.end() ? nullptr : &it->second;
}

bool CalcContext::IsFunction(const std::string &name) const { return functions.count(name) != 0; }

int CalcContext::GetParameterCount(const std::string &name) const {
  const auto *p = Parameters(name);
  return p ? static_cast<int>(p->size()) : 0;
}

int CalcContext::GetParameterIndex(const std::string &name, const std::string &parameter) const {
  const auto *p = Parameters(name);
  if (!p) return -1;
  for (std::size_t i = 0; i < p->size(); ++i)
    if ((*p)[i] == parameter) return static_cast<int>(i);
  return -1;
}

bool CalcContext::BindArguments(const std::string &name, CNFunctionArguments &list) {
  list.clear();
  if (!IsFunction(name)) return false;
  list.resize(static_cast<std::size_t>(GetParameterCount(name)));
  return true;
}

bool CalcContext::BindArguments(const std::string &name, CNFunctionArguments &list, CalcNode *a) {
  if (!BindArguments(name, list) || list.empty()) {
    delete a;
    return false;
  }
  list[0].expression = a;
  return true;
}

bool CalcContext::BindArguments(const std::string &name, CNFunctionArguments &list, CalcNode *a,
                                CalcNode *b) {
  if (!BindArguments(name, list) || list.size() < 2) {
    delete a;
    delete b;
    return false;
  }
  list[0].expression = a;
  list[1].expression = b;
  return true;
}

bool CalcContext::BindArguments(const std::string &name, CNFunctionArguments &list,
                                const std::string &parameter, CalcNode *a) {
  if (!BindArguments(name, list)) {
    delete a;
    return false;
  }
  const auto index = static_cast<std::size_t>(GetParameterIndex(name, parameter));
  if (index < list.size())
    list[index].expression = a;
  else
    delete a;
  return true;
}

bool CalcContext::EvaluateArgument(std::ostream &out, CNFunctionArguments &list, std::size_t index) {
  if (index >= list.size()) return false;
  if (list[index].expression) list[index].Evaluate(out);
  return true;
}

void CalcContext::Clear(std::ostream &out, CNFunctionArguments args, bool argumentsGiven) {
  const bool bound = !args.empty() && args[0].expression;
  if (!EvaluateArgument(out, args, 0) || (argumentsGiven && !bound)) {
    out << "Error in arguments\n";
    return;
  }
  const SRValue &v = args[0].value;
  if (v.Type == vtNoValue) {
    variables.clear();
  } else if (v.IsString()) {
    if (!variables.erase(v.SValue)) out << "Variable " << v.SValue << " was not found.\n";
  }
}

void CalcContext::Whos(std::ostream &out, CNFunctionArguments) {
  out << "Variables:\n";
  for (const auto &[name, value] : variables) {
    const char *type = value.Type == vtBool ? "vtBool" : ValueTypeName(value.Type);
    out << name << "   " << type << "  " << value.ToText() << '\n';
  }
}

void CalcContext::Help(std::ostream &out, CNFunctionArguments args) {
  if (!EvaluateArgument(out, args, 0)) {
    out << "Error in arguments\n";
    return;
  }
  const SRValue &v = args[0].value;
  if (v.Type == vtNoValue) {
    out << "Functions:\n";
    for (const auto &[name, parameters] : functions) {
      out << ' ' << name << '(';
      WriteParameters(out, parameters);
      out << ")\n";
    }
    return;
  }
  const std::string name = v.IsString() ? v.SValue : std::string();
  const auto *parameters = Parameters(name);
  if (!parameters) {
    out << "Unknown function " << name << ".\n";
    return;
  }
  out << "Definition: " << name << '(';
  WriteParameters(out, *parameters);
  out << ") \n";
  for (const auto &help : kHelpTexts) {
    if (name != help.name) continue;
    for (const char *line : help.lines)
      if (line) out << line << '\n';
  }
}

void CalcContext::Sleep(std::ostream &out, CNFunctionArguments args) {
  if (args.empty() || !args[0].EvaluateAs(out, vtDouble)) return;
  const double ms = args[0].value.DValue;
  // NaN fails both tests and sleeps 0.
  uint32_t delay = 0;
  if (ms >= kMaxSleepMs)
    delay = kMaxSleepMs;
  else if (ms > 0)
    delay = static_cast<uint32_t>(ms);
  SleepFunction(delay);
}

void CalcContext::Iff(std::ostream &out, CNFunctionArguments args) {
  if (args.size() < 2) return;
  args[0].Evaluate(out);
  if (!(args[0].GetReal() > 0.5) || !args[1].EvaluateAs(out, vtString)) return;
  if (!server_) return;
  if (iffNesting_ >= kMaxIffNesting) {
    out << "iff: nesting too deep.\n";
    return;
  }
  const std::string &text = args[1].value.SValue;
  if (iffRuns_ >= kMaxIffRuns || text.size() > kMaxIffBytes - iffBytes_) {
    out << "iff: too many runs.\n";
    return;
  }
  ++iffRuns_;
  iffBytes_ += text.size();
  struct SNest {
    int &depth;
    explicit SNest(int &d) : depth(d) { ++depth; }
    ~SNest() { --depth; }
  } nest(iffNesting_);
  server_->ExecuteConsoleLine(text);
}

} // namespace consoleparserspc
