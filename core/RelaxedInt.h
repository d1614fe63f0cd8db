// A 32-bit word that several threads read and change without ordering between them (the status
// and change words of device images, which the controlling thread and the device threads both
// touch): every access is a relaxed atomic operation, and a copy copies the value.
#pragma once
#include <atomic>
#include <cstdint>

class SRelaxedInt32 {
public:
  SRelaxedInt32(int32_t v = 0) : v_(v) {}
  SRelaxedInt32(const SRelaxedInt32 &o) : v_(o.load()) {}
  SRelaxedInt32 &operator=(const SRelaxedInt32 &o) {
    store(o.load());
    return *this;
  }
  SRelaxedInt32 &operator=(int32_t v) {
    store(v);
    return *this;
  }
  operator int32_t() const { return load(); }
  int32_t load() const { return v_.load(std::memory_order_relaxed); }
  void store(int32_t v) { v_.store(v, std::memory_order_relaxed); }
  SRelaxedInt32 &operator|=(int32_t m) {
    v_.fetch_or(m, std::memory_order_relaxed);
    return *this;
  }
  SRelaxedInt32 &operator&=(int32_t m) {
    v_.fetch_and(m, std::memory_order_relaxed);
    return *this;
  }
  SRelaxedInt32 &operator^=(int32_t m) {
    v_.fetch_xor(m, std::memory_order_relaxed);
    return *this;
  }
  SRelaxedInt32 &operator+=(int32_t m) {
    v_.fetch_add(m, std::memory_order_relaxed);
    return *this;
  }

private:
  std::atomic<int32_t> v_;
};
