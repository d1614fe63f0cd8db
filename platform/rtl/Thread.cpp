#include "platform/rtl/Thread.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Stacks of the default size with a guard page below each, mapped once and used again by later
// threads. Beyond kKept free stacks a returned stack is unmapped.
class SStackPool {
public:
  static constexpr std::size_t kKept = 128;

  SStackPool() {
    const long page = ::sysconf(_SC_PAGESIZE);
    guard_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
    pthread_attr_t attr;
    std::size_t size = 0;
    if (::pthread_getattr_default_np(&attr) == 0) {
      ::pthread_attr_getstacksize(&attr, &size);
      std::size_t guard = 0;
      if (::pthread_attr_getguardsize(&attr, &guard) == 0 && guard > guard_)
        guard_ = (guard + guard_ - 1) / guard_ * guard_;
      ::pthread_attr_destroy(&attr);
    }
    if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN))
      size = std::size_t{8} << 20;
    size_ = (size + guard_ - 1) / guard_ * guard_;
  }

  std::size_t Size() const { return size_; }
  std::size_t Guard() const { return guard_; }

  // The mapping's start; the usable stack begins Guard() bytes above it.
  void *Take() {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!free_.empty()) {
        void *mapping = free_.back();
        free_.pop_back();
        return mapping;
      }
    }
    void *mapping = ::mmap(nullptr, size_ + guard_, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
      throw std::system_error(errno, std::generic_category(), "thread stack");
    if (::mprotect(mapping, guard_, PROT_NONE) != 0) {
      const int error = errno;
      ::munmap(mapping, size_ + guard_);
      throw std::system_error(error, std::generic_category(), "thread stack guard");
    }
    return mapping;
  }

  // Only for a stack whose thread has been joined (or never ran).
  void Give(void *mapping) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (free_.size() < kKept) {
        free_.push_back(mapping);
        return;
      }
    }
    ::munmap(mapping, size_ + guard_);
  }

private:
  std::mutex lock_;
  std::vector<void *> free_;
  std::size_t size_ = 0;
  std::size_t guard_ = 0;
};

// Never destroyed: threads may still be joined while the program's statics go.
SStackPool &Stacks() {
  static SStackPool *pool = new SStackPool;
  return *pool;
}

} // namespace

TThread::~TThread() {
  // A derived class must stop and join in its own destructor (Execute is gone by now);
  // this is the last guard against a running thread outliving its object.
  Terminate();
  WaitFor();
  if (joinable_)
    std::terminate();
}

void *TThread::Run(void *self) {
  auto *t = static_cast<TThread *>(self);
  t->threadId_.store(static_cast<uint32_t>(::syscall(SYS_gettid)));
  try {
    t->Execute();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Unhandled exception in thread: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception in thread\n");
  }
  t->finished_.store(true);
  return nullptr;
}

void TThread::Start() {
  if (joinable_ || finished_.load())
    return;
  SStackPool &stacks = Stacks();
  void *mapping = stacks.Take();
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc == 0) {
    rc = ::pthread_attr_setstack(&attr, static_cast<char *>(mapping) + stacks.Guard(),
                                 stacks.Size());
    if (rc == 0)
      rc = ::pthread_create(&thread_, &attr, &TThread::Run, this);
    ::pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    stacks.Give(mapping);
    throw std::system_error(rc, std::generic_category(), "thread");
  }
  stack_ = mapping;
  joinable_ = true;
}

void TThread::WaitFor() {
  if (!joinable_ || ::pthread_equal(thread_, ::pthread_self()))
    return;
  ::pthread_join(thread_, nullptr);
  joinable_ = false;
  // The thread has left its stack for good: the next thread may run on it.
  Stacks().Give(stack_);
  stack_ = nullptr;
}
