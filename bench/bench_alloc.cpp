// Small-block churn: the pooled allocator against glibc malloc/free (the mimalloc reference runs
// in bench_alloc_mimalloc, a program of its own).
#include "Platform/MemoryManager.h"
#include "bench/bench_alloc_common.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

void Ours(benchmark::State& state)
{
    churn::Run(
        state, [](size_t n) { return MemoryManager::Alloc(n, __FILE__, __LINE__, false); },
        [](void* p) { MemoryManager::Free(p); });
}

void Glibc(benchmark::State& state)
{
    // The reference is only meaningful when malloc is the C library's own.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&::malloc), &info) || !info.dli_fname || !std::strstr(info.dli_fname, "libc.so")) {
        state.SkipWithError("malloc is not glibc's");
        return;
    }
    churn::Run(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::EnablePools();
    churn::Register("alloc_churn/ours", Ours);
    churn::Register("alloc_churn/glibc", Glibc);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
