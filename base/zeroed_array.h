// Zeroed arrays from the C allocator, released with std::free; running out of memory
// ends the run.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "base/fatal.h"

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

template <class T>
T* allocateZeroedArray(std::size_t count) {
  void* p = std::calloc(count, sizeof(T));
  if (p == nullptr) yomel::fatalProblem(yomel::Problem::Memory, "Error: out of memory\n");
  return static_cast<T*>(p);
}
