#include "Platform/MemoryManager.h"
#include <gtest/gtest.h>
TEST(MemoryManagerSmoke, Basic) {
    MemoryManager::EnablePools();
    void* p = MemoryManager::Alloc(5, __FILE__, __LINE__, true);
    EXPECT_EQ(MemoryManager::GetPoolElementSize(p), 8u);
    MemoryManager::Free(p);
}
