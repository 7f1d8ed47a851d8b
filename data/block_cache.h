#pragma once
// Storage for the small blocks of the dynamic value model (float boxes, text storage, the model's
// objects). A document of a few megabytes is hundreds of thousands of such blocks, allocated while it
// is read and freed together when it is released; each thread keeps the freed blocks in free lists by
// size class and hands them out again, so reading the next document does not go through the general
// heap block by block.
//
// Blocks are aligned as malloc aligns (at least 8) and sized in steps of 16; blocks above kBlockCacheMax bytes come from and go
// back to malloc directly. At most kBlockCacheBytes of free blocks are kept per thread; they are freed
// when the thread ends. A block may be freed on another thread than the one that allocated it.
// Under AddressSanitizer nothing is cached, so that use after free and leaks stay visible.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KALDO_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALDO_BLOCK_CACHE 0
#endif
#endif
#ifndef KALDO_BLOCK_CACHE
#define KALDO_BLOCK_CACHE 1
#endif

namespace kaldo {

inline constexpr bool kBlockCacheActive = KALDO_BLOCK_CACHE;

inline constexpr std::size_t kBlockCacheMax = 128;
inline constexpr std::size_t kBlockCacheBytes = 32u << 20;

// A block of at least size bytes; raises std::bad_alloc.
void* AllocateBlock(std::size_t size);
// Frees a block of AllocateBlock; size must be the size it was allocated with.
void FreeBlock(void* block, std::size_t size) noexcept;

}  // namespace kaldo
