#include "data/block_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "data/dynamic_value.h"
#include "data/json.h"

namespace kaldo {
namespace {

TEST(BlockCacheTest, BlocksAreAlignedAndHandedOutAgain) {
  std::vector<void*> blocks;
  for (std::size_t size : {1, 8, 16, 17, 100, 128, 129, 4000}) {
    void* block = AllocateBlock(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
    std::memset(block, 0xA5, size);
    FreeBlock(block, size);
    void* again = AllocateBlock(size);
    // Cached sizes come back from the free list; larger ones go to the heap each time.
    if (kBlockCacheActive && size <= kBlockCacheMax) {
      EXPECT_EQ(again, block) << size;
    }
    blocks.push_back(again);
  }
  std::size_t i = 0;
  for (std::size_t size : {1, 8, 16, 17, 100, 128, 129, 4000}) FreeBlock(blocks[i++], size);
}

TEST(BlockCacheTest, DocumentsMayBeReleasedOnAnotherThread) {
  TDynamicValue made = 0;
  std::thread maker([&] { made = ParseDynamic(R"({"a":[1.5,"text",-3,{"b":"c"}],"d":"e"})"); });
  maker.join();  // the maker's cache is gone; its blocks live on in the document
  EXPECT_EQ(DynamicToJson(made), R"({"a": [1.5,"text",-3,{"b": "c"}],"d": "e"})");
  std::thread releaser([&] { DynamicRelease(made); });
  releaser.join();
  TDynamicHolder again(ParseDynamic(R"(["x",2.5])"));
  EXPECT_EQ(DynamicToJson(again.Get()), R"(["x",2.5])");
}

}  // namespace
}  // namespace kaldo
