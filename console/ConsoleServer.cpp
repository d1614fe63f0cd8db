#include "console/ConsoleServer.h"

#include "console/CalcNode.h"
#include "console/ConsoleDriver.h"
#include "console/ConsoleError.h"
#include "core/TextHelpers.h"

#include <mutex>
#include <sstream>
#include <vector>

namespace consoleparserspc {

namespace {

constexpr const char *kOutputSender = ">";
constexpr int32_t kNotice = 4;

// A text nested in a running one (iff()) keeps the outer statements aside and puts them back
// when it ends, so the running statement stays alive. The outermost text clears the
// statements of the previous text and leaves its own until the next one.
class SStatementScope {
public:
  SStatementScope(CalcContext &context, bool nested) : context_(context), nested_(nested) {
    if (nested_)
      outer_.swap(context_.statements);
    else
      context_.ClearStatements();
  }
  ~SStatementScope() {
    if (!nested_) return;
    context_.ClearStatements();
    context_.statements.swap(outer_);
  }
  SStatementScope(const SStatementScope &) = delete;
  SStatementScope &operator=(const SStatementScope &) = delete;

private:
  CalcContext &context_;
  bool nested_;
  std::vector<CalcNode *> outer_;
};

std::string ExecutionError(const std::exception &e) {
  return std::string("Error '") + e.what() + "' during command execution.";
}

// Adds `count` to a depth counter for as long as it lives.
struct SDepth {
  int &depth;
  int count;
  SDepth(int &d, int c) : depth(d), count(c) { depth += count; }
  ~SDepth() { depth -= count; }
};

} // namespace

struct SConsoleServer::SFrame {
  SFrame(CalcContext &context, SConsoleServer *server) : driver(context, server) {}
  // As fresh as a new output stream and driver: empty, default number formatting.
  void Reset() {
    out.str(std::string());
    out.clear();
    out.flags(std::ios_base::skipws | std::ios_base::dec);
    out.precision(6);
    out.width(0);
    out.fill(' ');
    driver.Reset();
  }
  std::ostringstream out;
  std::string line; // the line being posted, its room kept from line to line
  SConsoleDriver driver;
};

SConsoleServer::SConsoleServer() : Console(this) {}

SConsoleServer::~SConsoleServer() = default;

SConsoleServer::SFrame &SConsoleServer::Frame() {
  const auto level = static_cast<std::size_t>(executionDepth_);
  if (frames_.size() <= level) frames_.push_back(std::make_unique<SFrame>(Console, this));
  SFrame &frame = *frames_[level];
  frame.Reset();
  return frame;
}

SRValue SConsoleServer::ExecuteConsoleLine(const std::string &text) {
  std::lock_guard<TCriticalSection> lock(ConsoleLock);
  SFrame *framePointer = nullptr;
  try {
    framePointer = &Frame();
  } catch (const std::exception &e) {
    PostConsoleMessage(kOutputSender, kNotice, ExecutionError(e));
    return SRValue(vtNoValue);
  }
  SFrame &frame = *framePointer;
  std::ostringstream &out = frame.out;
  auto post = [&](std::string_view line) {
    frame.line.assign(line);
    PostConsoleMessage(kOutputSender, kNotice, frame.line);
  };
  auto postLines = [&](bool keepEmpty) { ForEachLine(out.view(), keepEmpty, post); };
  try {
    SStatementScope scope(Console, executionDepth_ > 0);
    if (executionDepth_ == 0) Console.ResetIffRuns();
    SDepth depth(executionDepth_, 1);
    SConsoleDriver &driver = frame.driver;

    ForEachLine(text, false, post);

    bool parsed = false;
    try {
      parsed = driver.parse_string(text, "input");
    } catch (const SConsoleError &e) {
      driver.messageStream << e.Text();
    } catch (...) {
      driver.messageStream << "Unknown error";
    }
    if (!parsed) {
      std::string message = driver.messageStream.str();
      if (!message.empty() && message.back() == '\n') message.pop_back();
      PostConsoleMessage(kOutputSender, kNotice, message);
      return SRValue(vtNoValue);
    }

    try {
      for (std::size_t i = 0; i < Console.statements.size(); ++i) {
        CalcNode *statement = Console.statements[i];
        if (evaluationDepth_ + statement->depth > kMaxEvaluationDepth)
          throw SConsoleError("iff: nesting too deep.");
        SDepth levels(evaluationDepth_, statement->depth);
        const SRValue value = statement->Evaluate(out);
        if (statement->printResult && value.HasValue()) out << value << '\n';
      }
    } catch (const SConsoleError &e) {
      out << e.Text() << '\n';
      postLines(true);
      return SRValue(vtNoValue);
    }
    postLines(false);
  } catch (const std::exception &e) {
    postLines(true);
    PostConsoleMessage(kOutputSender, kNotice, ExecutionError(e));
  } catch (...) {
    postLines(true);
    PostConsoleMessage(kOutputSender, kNotice, "Error during command execution.");
  }
  return SRValue(vtNoValue);
}

SRValue SConsoleServer::ObjectCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  std::string element = ExtractDotField(path);
  for (char &c : element)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  if (element == "SPEC" || element == "SPECTROMETER") return SpectrometerCommand(path, args, out);
  if (element == "PULSE" || element == "PULS") return PulseConfigCommand(path, args, out);
  if (element == "D" || element == "DEMON") return DaemonCommand(path, args, out);
  if (element == "E" || element == "EXP" || element == "EXPERIMENT") {
    PostConsoleMessage("Console", kNotice, "experiment->" + path + " is requested");
    return SRValue(vtError);
  }
  if (element == "B" || element == "BATCH") {
    PostConsoleMessage("Console", kNotice, "batch->" + path + " is requested");
    return SRValue(vtError);
  }
  if (element == "S" || element == "SERVER") {
    PostConsoleMessage("Console", kNotice, "server->" + path + " is requested");
    return SRValue(vtError);
  }
  if (element == "L" || element == "LIST" || element == "HELP") {
    out << "SPECtrometer, Daemon, EXPeriment, Batch, Server\n";
    return SRValue(vtNoValue);
  }
  PostConsoleMessage("Console", kNotice, "object " + element + ", " + path + " is requested");
  return SRValue(vtError);
}

} // namespace consoleparserspc
