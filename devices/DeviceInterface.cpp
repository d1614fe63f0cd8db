/*
 * Owns the device command threads and the instrument interfaces, and routes console commands down
 * from registry to interface to session, each level reading one dotted field of the path. Threads
 * are held by unique_ptr, so the raw pointers handed out stay valid until the thread is removed.
 * Stopping one follows a fixed order: refuse commands, ask it to end, wake and resume it, then
 * join. Switching acceptance ends no thread; it sets the flag on all of them and then waits within
 * time limits.
 */
#include "devices/DeviceInterface.h"

#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <thread>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {
std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
} // namespace

// Sessions.

SInterfaceSession::~SInterfaceSession() {
  // Inside a destructor the virtual call resolves to this class's version, so a derived session
  // that overrides ReleaseObject has to do its own release in its own destructor.
  ReleaseObject();
  Keys.clear();
}

void SInterfaceSession::ReleaseObject() {
  if (!Object)
    return;
  // Moving the pointer out empties Object at once: during the pause GetObject already gives null,
  // and a second call returns immediately. The object itself is destroyed only if no other
  // shared_ptr still holds it.
  std::shared_ptr<void> object = std::move(Object);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  object.reset();
}

std::string SInterfaceSession::BuildName() {
  // Number2 comes first: Number1 = 2 and Number2 = 3 give "S32".
  std::string name = "S";
  name += std::to_string(Number2);
  name += std::to_string(Number1);
  return name;
}

SRValue SInterfaceSession::DoTextCommand(std::string path, CNFunctionArguments &,
                                         std::ostream &out) {
  if (Upper(ExtractDotField(path)) == "HELP") {
    out << "HELP           list of commands" << std::endl;
    return SRValue(int32_t{1});
  }
  return SRValue(int32_t{0});
}

// Interfaces.

SInterface::~SInterface() {
  // An exception leaving a destructor would end the program, so it is logged here instead.
  try {
    RemoveAllSessions();
  } catch (const std::exception &e) {
    GetMailBox()->Post("Interface", mlError, "%s. Error '%s' during interface deletion.",
                       Name.c_str(), e.what());
  }
}

std::string SInterface::GetSessionText(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Sessions.size()))
    return std::string();
  return std::string(); // the session base has no text of its own
}

void SInterface::RemoveSession(SInterfaceSession *session) {
  // The mutex is recursive because the session is destroyed while it is held; a removal started
  // from that destructor on the same thread can lock it again.
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = std::find_if(Sessions.begin(), Sessions.end(),
                         [&](const auto &s) { return s.get() == session; });
  if (it == Sessions.end())
    return;
  // Taken out of the list before it is destroyed, so code run by its destructor no longer finds it
  // in Sessions.
  std::unique_ptr<SInterfaceSession> gone = std::move(*it);
  Sessions.erase(it);
  try {
    gone.reset();
  } catch (const std::exception &e) {
    GetMailBox()->Post("Interface", mlError, "%s. Error '%s' during session unloading.",
                       Name.c_str(), e.what());
  }
}

void SInterface::RemoveAllSessions() {
  // Ends because each pass erases the front session; the pointer passed in always comes from the
  // list itself.
  while (!Sessions.empty())
    RemoveSession(Sessions.front().get());
}

SRValue SInterface::DoTextCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  const std::string word = Upper(ExtractDotField(path));
  if (word == "HELP") {
    out << "HELP           list of commands" << std::endl
        << "LIST           list of sessions" << std::endl;
    return SRValue(int32_t{1});
  }
  if (word == "LIST") {
    out << "Sessions:" << std::endl;
    for (auto &s : Sessions)
      out << " " << s->GetName() << std::endl;
    return SRValue(int32_t{1});
  }
  // The typed word is already upper-cased while the session's name is compared as it stands, so
  // only a name without lower-case letters can match. HELP and LIST are tested first and hide
  // sessions of those names.
  for (auto &s : Sessions)
    if (s->GetName() == word)
      return s->DoTextCommand(path, args, out);
  return SRValue(int32_t{1});
}

// The registry.

SDeviceInterface::SDeviceInterface(SParameterFileLoader *, SSpectrometer *spectrometer)
    : spectrometer_(spectrometer) {}

SDeviceInterface::~SDeviceInterface() {
  // Threads are stopped and joined before the interfaces are destroyed. Each step has its own
  // handler, so a failure in the first does not skip the second.
  try {
    RemoveAllThreads();
  } catch (...) {
    GetMailBox()->Post("SDeviceInterface", mlError, "Error during: %s.", "Threads removing");
  }
  try {
    UnloadInterfaces();
  } catch (...) {
    GetMailBox()->Post("SDeviceInterface", mlError, "Error during: %s.", "Interface removing");
  }
}

void SDeviceInterface::ResetCounters() {
  for (auto &c : counters_)
    c = 0;
}

SDeviceThread *SDeviceInterface::NewThread(int32_t priority) {
  auto thread = std::make_unique<SDeviceThread>();
  thread->SetPriority(priority);
  threads_.push_back(std::move(thread));
  return threads_.back().get();
}

SDeviceThread *SDeviceInterface::MainThread(int32_t priority) {
  // An existing thread keeps its priority; the argument matters only when the thread is made here.
  if (SDeviceThread *t = FindThread("MainThread"))
    return t;
  SDeviceThread *t = NewThread(priority);
  t->SetName("MainThread");
  return t;
}

SDeviceThread *SDeviceInterface::FindThread(const std::string &name) const {
  for (const auto &t : threads_)
    if (t->GetName() == name)
      return t.get();
  return nullptr;
}

bool SDeviceInterface::HasThread(const SDeviceThread *thread) const {
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const auto &t) { return t.get() == thread; });
}

SDeviceThread *SDeviceInterface::GetThread(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(threads_.size()))
    return nullptr;
  return threads_[index].get();
}

bool SDeviceInterface::SetAcceptCommands(bool on) {
  using Clock = std::chrono::steady_clock;
  // All threads are switched before any wait begins, so none goes on with the old setting while
  // another is being waited for.
  for (auto &t : threads_)
    t->SetAccepting(on);
  // A thread that took its command before the switch runs it with the old state: the switch is
  // through once each such command has ended.
  bool through = true;
  // One deadline is shared by all threads, so this stage does not grow longer with their number.
  const auto seen = Clock::now() + std::chrono::milliseconds(DeviceWaitMs(kAcceptSettleMs));
  for (auto &t : threads_)
    through = t->WaitSwitchSeen(seen) && through;
  if (on)
    return through;
  // 25 steps of 200 ms make 5000 ms when the time base leaves the step unchanged. The product is
  // taken in 64 bits so that a large scale does not overflow it.
  const auto drainMs = std::chrono::milliseconds(kDrainSteps * int64_t{DeviceWaitMs(kDrainStepMs)});
  // Each queue gets a fresh allowance, counted from the start of its own wait, so several stuck
  // queues add up: three can take 15 s unscaled. A queue that times out is logged and the rest are
  // still waited for.
  for (auto &t : threads_) {
    if (t->WaitQueueEmpty(Clock::now() + drainMs))
      continue;
    through = false;
    GetMailBox()->Post("DeviceInterface", mlError,
                       "SetAcceptCommands(false). Waiting is cancelled. Device queue '%s' is not "
                       "empty.",
                       t->GetName().c_str());
  }
  return through;
}

// Termination is requested before the wake-up, so a thread that wakes finds the request already
// set. Resuming comes before the join because a suspended thread could never finish and WaitFor
// would not return.
void SDeviceInterface::StopThread(SDeviceThread &thread) {
  thread.SetAccepting(false);
  thread.Terminate();
  thread.Wake();
  thread.ResumeThread();
  thread.WaitFor();
}

void SDeviceInterface::TerminateThreads() {
  // Every thread is told first and joined afterwards, so their wake-ups overlap.
  for (auto &t : threads_) {
    t->SetAccepting(false);
    t->Terminate();
    t->Wake();
  }
  for (auto &t : threads_) {
    // Repeats the three requests above, which are already in effect, then resumes and joins the
    // thread.
    StopThread(*t);
    // The new name is the mark RemoveTerminatedThreads looks for. It also hides the old one:
    // FindThread no longer finds "MainThread", so MainThread would make a new thread.
    t->SetName("Terminated");
  }
}

void SDeviceInterface::RemoveTerminatedThreads() {
  std::erase_if(threads_, [](const auto &t) { return t->GetName() == "Terminated"; });
}

void SDeviceInterface::RemoveThread(SDeviceThread *thread) {
  auto it = std::find_if(threads_.begin(), threads_.end(),
                         [&](const auto &t) { return t.get() == thread; });
  if (it == threads_.end())
    return;
  // Joined before the erase, because erasing destroys the thread object. Pointers to it held
  // elsewhere are invalid afterwards; HasThread can check one without dereferencing it.
  StopThread(**it);
  threads_.erase(it);
}

void SDeviceInterface::RemoveAllThreads() {
  while (!threads_.empty())
    RemoveThread(threads_.front().get());
}

void SDeviceInterface::ReportThreads() {
  const int count = static_cast<int>(threads_.size());
  for (int i = 0; i < count; ++i) {
    // An empty report means nothing to log. The number posted is the list position counted from 1,
    // so it shifts when an earlier thread is removed.
    const std::string dump = threads_[i]->DumpQueue();
    if (dump.empty())
      continue;
    GetMailBox()->Post("SDeviceInterface", mlNotice, "Thread %d (%d): 0x%x %s", i + 1, count,
                       threads_[i]->ThreadID(), dump.c_str());
  }
}

SInterface *SDeviceInterface::FindInterface(const std::string &name) const {
  for (const auto &i : interfaces_)
    if (i->Name == name)
      return i.get();
  return nullptr;
}

bool SDeviceInterface::DeleteInterface(const std::string &name) {
  auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                         [&](const auto &i) { return i->Name == name; });
  // An interface with sessions is refused, so they have to be removed first. UnloadInterfaces
  // makes no such check.
  if (it == interfaces_.end() || !(*it)->IsEmpty())
    return false;
  interfaces_.erase(it);
  return true;
}

void SDeviceInterface::UnloadInterfaces() {
  for (auto &i : interfaces_) {
    // Copied first, since the object that holds the name is gone after the reset.
    const std::string name = i->Name;
    try {
      i.reset();
    } catch (const std::exception &e) {
      GetMailBox()->Post("DeviceInterface", mlError, "%s. Error '%s' during interface unloading.",
                         name.c_str(), e.what());
    }
  }
  // The loop leaves null pointers behind; they are dropped here because lookups dereference every
  // entry.
  interfaces_.clear();
}

void SDeviceInterface::AddInterface(std::unique_ptr<SInterface> interface) {
  if (interface)
    interfaces_.push_back(std::move(interface));
}

SRValue SDeviceInterface::DoTextCommand(std::string path, CNFunctionArguments &args,
                                        std::ostream &out) {
  const std::string field = ExtractDotField(path);
  const std::string word = Upper(field);
  if (word == "HELP") {
    out << "HELP           list of commands" << std::endl
        << "LIST           list of interfaces" << std::endl
        << "DELete         delete interface" << std::endl;
    return SRValue(int32_t{1});
  }
  if (word == "LIST") {
    out << "Interfaces:" << std::endl;
    for (const auto &i : interfaces_)
      out << " " << i->Name << std::endl;
    return SRValue(int32_t{1});
  }
  if (word == "DELETE" || word == "DEL") {
    // The name is used as typed, without upper-casing, so case matters here. The result is 1 even
    // when the deletion is refused; the reason appears only in the output.
    if (!args.empty() && args[0].EvaluateAs(out, consoleparserspc::vtString)) {
      const std::string name = args[0].value.SValue;
      if (!FindInterface(name))
        out << "Unknown interface " << name << ".";
      else if (!DeleteInterface(name))
        out << "Can not delete interface " << name << ".";
    }
    return SRValue(int32_t{1});
  }
  // Looked up by the upper-cased word, after the built-in commands, so an interface whose name has
  // lower-case letters is not reached this way.
  if (SInterface *i = FindInterface(word))
    return i->DoTextCommand(path, args, out);
  out << "Unknown interface " << word << ".";
  return SRValue(int32_t{0});
}
