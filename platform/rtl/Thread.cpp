#include "platform/rtl/Thread.h"

#include <cstdio>
#include <exception>

#include <sys/syscall.h>
#include <unistd.h>

TThread::~TThread() {
  // A derived class must stop and join in its own destructor (Execute is gone by now);
  // this is the last guard against a running std::thread being destroyed.
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (thread_.joinable() || finished_.load())
    return;
  thread_ = std::thread([this] {
    threadId_.store(static_cast<uint32_t>(::syscall(SYS_gettid)));
    try {
      Execute();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "Unhandled exception in thread: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Unhandled exception in thread\n");
    }
    finished_.store(true);
  });
}

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}
