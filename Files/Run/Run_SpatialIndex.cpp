// The instance R-tree (see the header for its rules).
#include "Files/Run/Run_SpatialIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
float Area(const RTreeRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }

RTreeRect Union(const RTreeRect& a, const RTreeRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

// Needs a node with at least one entry, since it starts from the first rectangle.
RTreeRect Cover(const RTree::Node* n)
{
    RTreeRect r = n->entries[0].rect;
    for (int k = 1; k < n->count; ++k) r = Union(r, n->entries[k].rect);
    return r;
}
}  // namespace

// The block counts as full from the start, so the first NewNode call allocates one; a size below 1
// becomes 1.
RTree::RTree(int blockNodes) : m_blockNodes(std::max(1, blockNodes)), m_usedInLast(std::max(1, blockNodes))
{
    m_root = NewNode();
    m_root->level = 0;
}

RTree::~RTree()
{
    for (Node* b : m_blocks) delete[] b;
}

RTree::Node* RTree::NewNode()
{
    Node* n;
    if (m_freeList) {
        n = m_freeList;
        // The link to the next free node lies in this node's first bytes, so it must be taken out
        // before the reset below wipes it.
        std::memcpy(&m_freeList, n, sizeof m_freeList);
    } else {
        if (m_usedInLast >= m_blockNodes) {
            // The vector holds pointers to blocks, so its growth moves no node and child pointers
            // stay valid.
            m_blocks.push_back(new Node[size_t(m_blockNodes)]);
            m_usedInLast = 0;
        }
        n = &m_blocks.back()[m_usedInLast++];
    }
    *n = Node{};
    return n;
}

void RTree::FreeNode(Node* node)
{
    std::memcpy(static_cast<void*>(node), &m_freeList, sizeof m_freeList);
    m_freeList = node;
}

RTreeRect RTree::RootCover() const
{
    if (m_root->count == 0) return {};
    return Cover(m_root);
}

// ---- Insertion ------------------------------------------------------------------------------------
bool RTree::AddEntry(const Entry& entry, Node* node, Node** split)
{
    if (node->count < kMaxEntries) {
        node->entries[node->count++] = entry;
        return false;
    }
    SplitNode(node, entry, split);
    return true;
}

// Adds the entry at `level` below `node`; true when `node` split (the sibling in *split).
bool RTree::InsertAt(const Entry& entry, Node* node, Node** split, int level)
{
    if (node->level == level) return AddEntry(entry, node, split);
    // The entry needing the least enlargement; ties go to the smaller area, the first one wins.
    int best = 0;
    float bestGrowth = 0, bestArea = 0;
    for (int k = 0; k < node->count; ++k) {
        const float area = Area(node->entries[k].rect);
        const float growth = Area(Union(entry.rect, node->entries[k].rect)) - area;
        // With growths 4, 0, 0 and areas 10, 30, 20 the third entry wins: it ties on growth and is
        // smaller.
        if (k == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = k;
            bestGrowth = growth;
            bestArea = area;
        }
    }
    Node* childSplit = nullptr;
    Entry& chosen = node->entries[best];
    if (!InsertAt(entry, chosen.child, &childSplit, level)) {
        chosen.rect = Union(entry.rect, chosen.rect);
        return false;
    }
    // The split moved some entries to the sibling, so the old rectangle may be too large and is
    // computed afresh. This must precede AddEntry, which may split this node in turn and move its
    // entries.
    chosen.rect = Cover(chosen.child);
    Entry sibling;
    sibling.rect = Cover(childSplit);
    sibling.child = childSplit;
    return AddEntry(sibling, node, split);
}

void RTree::InsertLevel(const Entry& entry, int level)
{
    Node* split = nullptr;
    if (!InsertAt(entry, m_root, &split, level)) return;
    // Growing at the top keeps every leaf at level 0 and at the same depth.
    Node* root = NewNode();
    root->level = m_root->level + 1;
    root->entries[0].rect = Cover(m_root);
    root->entries[0].child = m_root;
    root->entries[1].rect = Cover(split);
    root->entries[1].child = split;
    root->count = 2;
    m_root = root;
}

void RTree::Insert(const RTreeRect& rect, CInstance* instance)
{
    Entry e;
    e.rect = rect;
    e.instance = instance;
    InsertLevel(e, 0);
    ++m_count;
}

// Quadratic split of a full node and one more entry: the node keeps group 0, a new node at the
// same level takes group 1.
void RTree::SplitNode(Node* node, const Entry& extra, Node** split)
{
    constexpr int kTotal = kMaxEntries + 1;
    Entry all[kTotal];
    for (int k = 0; k < kMaxEntries; ++k) all[k] = node->entries[k];
    all[kMaxEntries] = extra;
    RTreeRect cover = all[0].rect;
    float areas[kTotal];
    for (int k = 0; k < kTotal; ++k) {
        cover = Union(cover, all[k].rect);
        areas[k] = Area(all[k].rect);
    }
    int group[kTotal];
    std::fill(group, group + kTotal, -1);
    int count[2] = {0, 0};
    RTreeRect groupCover[2];
    float groupArea[2] = {0, 0};
    auto assign = [&](int k, int g) {
        group[k] = g;
        groupCover[g] = count[g] == 0 ? all[k].rect : Union(groupCover[g], all[k].rect);
        groupArea[g] = Area(groupCover[g]);
        ++count[g];
    };
    // Seeds: the pair wasting the most area.
    int seed0 = 0, seed1 = 1;
    // Waste can be negative for overlapping boxes: two equal ones of area 100 give 100 - 100 - 100
    // = -100. Starting at -101 when the cover is 100 lets even that pair win.
    float worst = -Area(cover) - 1;
    for (int a = 0; a < kTotal - 1; ++a)
        for (int b = a + 1; b < kTotal; ++b) {
            const float waste = Area(Union(all[a].rect, all[b].rect)) - areas[a] - areas[b];
            if (waste > worst) {
                worst = waste;
                seed0 = a;
                seed1 = b;
            }
        }
    assign(seed0, 0);
    assign(seed1, 1);
    // With 7 entries and a minimum of 2, a group that reaches 5 takes no more, as the other needs
    // the remaining ones.
    while (count[0] + count[1] < kTotal && count[0] < kTotal - kMinEntries && count[1] < kTotal - kMinEntries) {
        float biggest = -1;
        int chosen = -1, chosenGroup = 0;
        for (int k = 0; k < kTotal; ++k) {
            if (group[k] >= 0) continue;
            const float growth0 = Area(Union(all[k].rect, groupCover[0])) - groupArea[0];
            const float growth1 = Area(Union(all[k].rect, groupCover[1])) - groupArea[1];
            // Growths of 10 in group 0 and 40 in group 1 give 30, a preference for group 0 of
            // strength 30; an entry with 60 and 5 is placed sooner, in group 1, at strength 55.
            const float diff = growth1 - growth0;
            const int preferred = diff >= 0 ? 0 : 1;
            const float strength = std::fabs(diff);
            if (strength > biggest) {
                biggest = strength;
                chosen = k;
                chosenGroup = preferred;
            } else if (strength == biggest && count[preferred] < count[chosenGroup]) {
                chosen = k;
                chosenGroup = preferred;
            }
        }
        assign(chosen, chosenGroup);
    }
    if (count[0] + count[1] < kTotal) {
        const int rest = count[0] >= kTotal - kMinEntries ? 1 : 0;
        for (int k = 0; k < kTotal; ++k)
            if (group[k] < 0) assign(k, rest);
    }
    Node* sibling = NewNode();
    sibling->level = node->level;
    node->count = 0;
    for (int k = 0; k < kTotal; ++k) {
        Node* to = group[k] == 0 ? node : sibling;
        to->entries[to->count++] = all[k];
    }
    *split = sibling;
}

// ---- Removal --------------------------------------------------------------------------------------
// False when the instance was found (and removed) below `node`.
bool RTree::RemoveFrom(const RTreeRect& rect, CInstance* instance, Node* node, std::vector<Node*>& orphans)
{
    if (node->level > 0) {
        for (int k = 0; k < node->count; ++k) {
            Entry& e = node->entries[k];
            if (!Overlaps(e.rect, rect)) continue;
            // True means not found there: boxes of siblings can overlap, so the search goes on to
            // the next child.
            if (RemoveFrom(rect, instance, e.child, orphans)) continue;
            if (e.child->count >= kMinEntries) {
                e.rect = Cover(e.child);
            } else {
                orphans.push_back(e.child);
                // The last entry fills the gap, so order within a node is not kept. The unlinked
                // child stays intact until Remove has re-inserted its entries.
                node->entries[k] = node->entries[--node->count];
            }
            return false;
        }
        return true;
    }
    for (int k = 0; k < node->count; ++k)
        if (node->entries[k].instance == instance) {
            node->entries[k] = node->entries[--node->count];
            return false;
        }
    return true;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* instance)
{
    std::vector<Node*> orphans;
    // The rectangle only guides the descent and the leaf compares pointers, so pass the one used
    // at insertion; a box that has since moved may miss the leaf.
    if (RemoveFrom(rect, instance, m_root, orphans)) return true;
    --m_count;
    for (Node* n : orphans) {
        // Entries return at the orphan's own level, so child subtrees stay whole and all leaves
        // remain at one depth. The node is freed only after the loop, because FreeNode overwrites
        // its first bytes, where the count lies.
        for (int k = 0; k < n->count; ++k) InsertLevel(n->entries[k], n->level);
        FreeNode(n);
    }
    // One step is enough: any other inner node keeps at least 2 entries, so the child needs no
    // replacing itself.
    if (m_root->count == 1 && m_root->level > 0) {
        Node* old = m_root;
        m_root = old->entries[0].child;
        FreeNode(old);
    }
    return false;
}
