// The mimalloc reference of the small-block churn, in its own program: linking mimalloc replaces
// malloc for the whole process. Compared with "alloc_churn/ours" of bench_alloc.
#include "bench/bench_alloc_common.h"

#include <mimalloc.h>

namespace {

void Mimalloc(benchmark::State& state)
{
    churn::Run(state, [](size_t n) { return mi_malloc(n); }, [](void* p) { mi_free(p); });
}

} // namespace

int main(int argc, char** argv)
{
    churn::Register("alloc_churn/mimalloc", Mimalloc);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
