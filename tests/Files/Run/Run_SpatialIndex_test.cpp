// The instance R-tree against a brute-force scan over seeded random scenes: searches after
// inserts, moves and removals, the not-found report of a stale rectangle, and stopping early.
#include "Files/Run/Run_SpatialIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Keys only: the tree never looks through its instance pointers.
struct Scene {
    explicit Scene(int n) : storage(size_t(n)), rects(size_t(n)), present(size_t(n), false) {}
    CInstance* Key(int k) { return reinterpret_cast<CInstance*>(&storage[size_t(k)]); }
    int Index(CInstance* p) { return int(reinterpret_cast<char*>(p) - storage.data()); }

    std::vector<char> storage;
    std::vector<RTreeRect> rects;
    std::vector<bool> present;
};

RTreeRect RandomRect(std::mt19937& rng, float world, float maxSize)
{
    std::uniform_real_distribution<float> at(-50, world), size(0, maxSize);
    const float x = at(rng), y = at(rng);
    return {x, y, x + size(rng), y + size(rng)};
}

void ExpectSearchesAgree(RTree& tree, Scene& scene, std::mt19937& rng, int queries)
{
    for (int q = 0; q < queries; ++q) {
        const RTreeRect r = RandomRect(rng, 1000, q % 4 == 0 ? 0 : 120);   // points too
        std::set<int> want, got;
        for (size_t k = 0; k < scene.rects.size(); ++k)
            if (scene.present[k] && RTree::Overlaps(scene.rects[k], r)) want.insert(int(k));
        const int visited = tree.Search(r, [&](CInstance* i) {
            EXPECT_TRUE(got.insert(scene.Index(i)).second) << "visited twice";
            return true;
        });
        EXPECT_EQ(got, want) << "query " << q;
        EXPECT_EQ(visited, int(want.size()));
    }
}

} // namespace

TEST(InstanceTree, SearchesAgreeWithABruteForceScanThroughInsertsMovesAndRemovals)
{
    for (unsigned seed : {1u, 7u, 2024u}) {
        std::mt19937 rng(seed);
        const int n = 1500;
        Scene scene(n);
        RTree tree(16);   // small pool blocks: many blocks and a busy free list
        for (int k = 0; k < n; ++k) {
            scene.rects[size_t(k)] = RandomRect(rng, 1000, 40);
            scene.present[size_t(k)] = true;
            tree.Insert(scene.rects[size_t(k)], scene.Key(k));
        }
        EXPECT_EQ(tree.Count(), n);
        ExpectSearchesAgree(tree, scene, rng, 1000);
        // Moves: out by the old rectangle, in with the new one; every third one removed for good.
        std::uniform_int_distribution<int> pick(0, n - 1);
        for (int step = 0; step < 3000; ++step) {
            const int k = pick(rng);
            if (!scene.present[size_t(k)]) {
                EXPECT_TRUE(tree.Remove(scene.rects[size_t(k)], scene.Key(k)));   // not there
                continue;
            }
            EXPECT_FALSE(tree.Remove(scene.rects[size_t(k)], scene.Key(k)));
            if (step % 3 == 0) {
                scene.present[size_t(k)] = false;
                continue;
            }
            scene.rects[size_t(k)] = RandomRect(rng, 1000, 40);
            tree.Insert(scene.rects[size_t(k)], scene.Key(k));
        }
        EXPECT_EQ(tree.Count(), int(std::count(scene.present.begin(), scene.present.end(), true)));
        ExpectSearchesAgree(tree, scene, rng, 1000);
    }
}

TEST(InstanceTree, AStaleRectangleMissesAndTheRootCoverFindsTheEntry)
{
    std::mt19937 rng(5);
    Scene scene(300);
    RTree tree;
    for (int k = 0; k < 300; ++k) {
        scene.rects[size_t(k)] = RandomRect(rng, 1000, 20);
        scene.present[size_t(k)] = true;
        tree.Insert(scene.rects[size_t(k)], scene.Key(k));
    }
    const RTreeRect far{5000, 5000, 5001, 5001};
    EXPECT_TRUE(tree.Remove(far, scene.Key(42)));
    EXPECT_EQ(tree.Count(), 300);
    EXPECT_FALSE(tree.Remove(tree.RootCover(), scene.Key(42)));
    scene.present[42] = false;
    EXPECT_EQ(tree.Count(), 299);
    ExpectSearchesAgree(tree, scene, rng, 300);
    // Emptied completely, the tree is a usable empty leaf again.
    for (int k = 0; k < 300; ++k) {
        if (scene.present[size_t(k)]) {
            EXPECT_FALSE(tree.Remove(scene.rects[size_t(k)], scene.Key(k)));
        }
    }
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(tree.Search({-1e9f, -1e9f, 1e9f, 1e9f}, [](CInstance*) { return true; }), 0);
    tree.Insert({1, 1, 2, 2}, scene.Key(0));
    EXPECT_EQ(tree.Search({2, 2, 2, 2}, [](CInstance*) { return true; }), 1);   // edges included
}

TEST(InstanceTree, AFalseVisitStopsTheSearch)
{
    Scene scene(50);
    RTree tree;
    for (int k = 0; k < 50; ++k) tree.Insert({0, 0, 10, 10}, scene.Key(k));
    int seen = 0;
    EXPECT_EQ(tree.Search({5, 5, 5, 5}, [&](CInstance*) { return ++seen < 3; }), 3);
    EXPECT_EQ(seen, 3);
    EXPECT_GT(tree.RootLevel(), 0);
}
