#include "data/block_cache.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kaldo {

namespace {

void* HeapBlock(std::size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

#if KALDO_BLOCK_CACHE

constexpr std::size_t kClassStep = 16;
constexpr std::size_t kClasses = kBlockCacheMax / kClassStep;

inline std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kClassStep; }

struct TFreeBlock {
  TFreeBlock* Next;
};

// Trivially destructible, so it stays usable after the thread's destructors have run: a value released
// from a destructor that runs later frees its block directly.
struct TCacheState {
  TFreeBlock* Heads[kClasses];
  std::size_t Bytes;
  bool Armed;   // the closer below is registered for this thread
  bool Closed;  // the thread is ending: blocks go back to the heap
};
thread_local TCacheState tCache;

// Frees the cached blocks when the thread ends, and closes the cache.
struct TCacheCloser {
  bool Registered = false;
  ~TCacheCloser() {
    tCache.Closed = true;
    for (TFreeBlock*& head : tCache.Heads) {
      while (head != nullptr) std::free(std::exchange(head, head->Next));
    }
    tCache.Bytes = 0;
  }
};
thread_local TCacheCloser tCloser;

#endif

}  // namespace

void* AllocateBlock(std::size_t size) {
#if KALDO_BLOCK_CACHE
  if (size <= kBlockCacheMax) {
    const std::size_t c = ClassOf(size);
    if (TFreeBlock* block = tCache.Heads[c]) {
      tCache.Heads[c] = block->Next;
      tCache.Bytes -= (c + 1) * kClassStep;
      return block;
    }
    return HeapBlock((c + 1) * kClassStep);
  }
#endif
  return HeapBlock(size);
}

void FreeBlock(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
#if KALDO_BLOCK_CACHE
  if (size <= kBlockCacheMax && !tCache.Closed && tCache.Bytes < kBlockCacheBytes) {
    if (!tCache.Armed) {
      tCloser.Registered = true;  // the first use constructs it, which registers its destructor
      tCache.Armed = true;
    }
    const std::size_t c = ClassOf(size);
    auto* free = static_cast<TFreeBlock*>(block);
    free->Next = tCache.Heads[c];
    tCache.Heads[c] = free;
    tCache.Bytes += (c + 1) * kClassStep;
    return;
  }
#else
  (void)size;
#endif
  std::free(block);
}

}  // namespace kaldo
