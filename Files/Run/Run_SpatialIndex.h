// The instance tree: an R-tree over instance bounding boxes.
//
// Collision events and the collision queries ask "which instances have a box overlapping this
// rectangle?". The tree answers that in logarithmic time for the instances that matter (the
// collision module decides which enter it). It is Guttman's R-tree with the quadratic split:
//   - a node holds at most 6 and (except the root) at least 2 entries; leaves are level 0 and hold
//     instances, inner nodes hold child nodes whose entry rectangle covers the child's entries;
//   - insertion descends by least area enlargement (ties: the smaller area, first wins) and splits
//     a full node by the quadratic method (seeds = the pair wasting most area, then the entry with
//     the strongest preference goes next); a root split grows the tree by one level;
//   - removal finds the leaf entry by its instance pointer below the subtrees that overlap the
//     given rectangle; nodes left under-full are unlinked and their entries re-inserted at their
//     own level; a root with one child is replaced by the child.
// Nodes come from a pool of fixed-size blocks with a free list, so a tree that changes every step
// stops allocating once it has reached its size. Rectangles are inclusive on every edge.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

struct RTreeRect {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class RTree {
public:
    static constexpr int kMaxEntries = 6;
    static constexpr int kMinEntries = 2;

    struct Node;
    struct Entry {
        RTreeRect rect;
        union {
            Node* child;
            CInstance* instance;
        };
    };
    struct Node {
        int32_t count = 0;
        int32_t level = -1;     // 0 = leaf
        Entry entries[kMaxEntries];
    };

    explicit RTree(int blockNodes = 1024);
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const RTreeRect& rect, CInstance* instance);
    // Takes the instance's entry out; true when it was NOT found under `rect`.
    bool Remove(const RTreeRect& rect, CInstance* instance);
    RTreeRect RootCover() const;                // union of the root's entries
    int RootLevel() const { return m_root->level; }
    int Count() const { return m_count; }       // instances held

    // Calls visit(instance) for every leaf entry overlapping `rect` (edges included) until visit
    // returns false; returns the entries visited.
    template <typename Visit>
    int Search(const RTreeRect& rect, Visit&& visit) const
    {
        return SearchWhere([&rect](const RTreeRect& r) { return Overlaps(r, rect); }, visit);
    }
    // The same with a caller's test of which entry rectangles (inner and leaf) to follow.
    template <typename Accept, typename Visit>
    int SearchWhere(Accept&& accept, Visit&& visit) const
    {
        const Node* stack[256];     // (entries - 1) x height + 1 at most
        int depth = 0, found = 0;
        stack[depth++] = m_root;
        while (depth > 0) {
            const Node* n = stack[--depth];
            for (int k = 0; k < n->count; ++k) {
                const Entry& e = n->entries[k];
                if (!accept(e.rect)) continue;
                if (n->level > 0) {
                    stack[depth++] = e.child;
                } else {
                    ++found;
                    if (!visit(e.instance)) return found;
                }
            }
        }
        return found;
    }

    static bool Overlaps(const RTreeRect& a, const RTreeRect& b)
    {
        return a.minX <= b.maxX && a.maxX >= b.minX && a.minY <= b.maxY && a.maxY >= b.minY;
    }

private:
    Node* NewNode();
    void FreeNode(Node* node);
    bool InsertAt(const Entry& entry, Node* node, Node** split, int level);
    void InsertLevel(const Entry& entry, int level);
    bool AddEntry(const Entry& entry, Node* node, Node** split);
    void SplitNode(Node* node, const Entry& extra, Node** split);
    bool RemoveFrom(const RTreeRect& rect, CInstance* instance, Node* node, std::vector<Node*>& orphans);

    Node* m_root;
    std::vector<Node*> m_blocks;
    Node* m_freeList = nullptr;     // released nodes, linked through their first word
    int m_blockNodes;
    int m_usedInLast;
    int m_count = 0;
};
