// Fixture definitions and their id table.
#include "Files/Physics/PhysicsFixture_Class.h"

#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Run_Instance.h"

#include <map>

namespace {
// Keeps fixture definitions alive by id and turns their scripted description into Box2D shapes. A
// shape must be chosen before points are added; boxes, circles and edges are complete at once,
// while polygons and chains gather points through AddPoint until BuildShape makes the real
// geometry. The shape kind and hasPoints together decide which path a fixture takes.
// Physics_MoveShape then shifts any shape in place.
std::map<int, std::unique_ptr<CPhysicsFixture>> g_Fixtures;
// The last id given out. Deleting one fixture does not lower it, so a stale id finds nothing
// rather than a newer fixture.
int g_FixtureCounter = 0;
} // namespace

CPhysicsFixture* PhysicsFixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->id = ++g_FixtureCounter;
    // Taken before the move empties the local pointer. The map owns the fixture, and the returned
    // pointer stays valid until that id is deleted, however many others are created.
    CPhysicsFixture* p = fixture.get();
    g_Fixtures[p->id] = std::move(fixture);
    return p;
}

CPhysicsFixture* PhysicsFixture_Find(int id)
{
    auto it = g_Fixtures.find(id);
    return it == g_Fixtures.end() ? nullptr : it->second.get();
}

bool PhysicsFixture_Delete(int id) { return g_Fixtures.erase(id) != 0; }

void PhysicsFixture_DeleteAll()
{
    g_Fixtures.clear();
    g_FixtureCounter = 0;   // with none left, ids start again from 1 (shutdown)
}

// A box shares the polygon kind with scripted polygons. Clearing hasPoints tells them apart:
// AddPoint then refuses points and BuildShape leaves the box as it is.
void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    points.clear();
    hasPoints = false;
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(halfWidth, halfHeight);
    shape = std::move(box);
    shapeKind = kShapePolygon;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    points.clear();
    hasPoints = false;
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = radius;
    shape = std::move(circle);
    shapeKind = kShapeCircle;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    auto edge = std::make_unique<b2EdgeShape>();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    shape = std::move(edge);
    shapeKind = kShapeEdge;
    // The points only mirror the finished edge; BuildShape has no branch for this kind and leaves
    // it alone.
    points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    hasPoints = true;
    pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape()
{
    shape = std::make_unique<b2PolygonShape>();
    shapeKind = kShapePolygon;
    points.clear();
    hasPoints = true;
    pointCapacity = 8;
}

void CPhysicsFixture::SetChainShape(bool closed)
{
    shape = std::make_unique<b2ChainShape>();
    shapeKind = kShapeChain;
    closedChain = closed;
    points.clear();
    hasPoints = true;
    pointCapacity = 8;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (shapeKind == kShapeNone) {
        RaiseRuntimeError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shapeKind == kShapePolygon && hasPoints) {
        // Eight is Box2D's limit for polygon vertices; a ninth point is refused without an error
        // message.
        if (points.size() >= 8) return false;
        points.emplace_back(x, y);
        const size_t n = points.size();
        if (n < 3) return true;
        // Convex and clockwise on screen: every other point lies on the inner side of each edge.
        for (size_t i = 0; i < n; ++i) {
            const b2Vec2 a = points[i], d = points[(i + 1) % n] - a;
            for (size_t j = 0; j < n; ++j) {
                if (j == i || j == (i + 1) % n) continue;
                const b2Vec2 e = points[j] - a;
                // The cross product of the edge and the offset to the other point, positive on the
                // inner side. (0,0), (1,0), (1,1) gives 1 and passes; the reverse order (0,0),
                // (1,1), (1,0) gives -1 and fails. The small tolerance admits points in line with
                // the edge.
                if (e.y * d.x - e.x * d.y <= -0.00001f) {
                    RaiseRuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    if (shapeKind == kShapeChain) {
        // Grows by half, 8 to 12 to 18. This is only a count; the vector manages its own memory.
        if (int(points.size()) >= pointCapacity) pointCapacity = pointCapacity * 3 / 2;
        points.emplace_back(x, y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::BuildShape(CInstance* instance)
{
    if (!hasPoints || !shape) return true;
    if (shapeKind == kShapePolygon) {
        if (points.size() <= 2) {
            RaiseRuntimeError("Too few vertices in polygon shape fixture for %s", Object_Name(instance->objectIndex));
            return true;                        // the bind goes on with the polygon unchanged
        }
        static_cast<b2PolygonShape*>(shape.get())->Set(points.data(), int(points.size()));
    } else if (shapeKind == kShapeChain) {
        // A fresh chain each time, because Box2D asserts that a chain is empty when its vertices
        // are created. The points are kept, so the fixture can be built again for another bind.
        auto chain = std::make_unique<b2ChainShape>();
        const int n = int(points.size());
        const bool valid = closedChain ? n >= 3 : n >= 2;
        Physics_Assert(valid, L"chain has enough vertices");
        if (!valid) return false;
        // A loop joins the last point to the first. An open chain passes its own end points as the
        // neighbours beyond each end.
        if (closedChain) chain->CreateLoop(points.data(), n);
        else chain->CreateChain(points.data(), n, points[0], points[size_t(n - 1)]);
        shape = std::move(chain);
    }
    return true;
}

void Physics_MoveShape(b2Shape* shape, b2Vec2 offset)
{
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        static_cast<b2CircleShape*>(shape)->m_p += offset;
        break;
    case b2Shape::e_edge: {
        auto* e = static_cast<b2EdgeShape*>(shape);
        // Vertices 0 and 3 are the edge's neighbours, used to smooth collisions, and must keep
        // their place relative to the ends.
        e->m_vertex0 += offset;
        e->m_vertex1 += offset;
        e->m_vertex2 += offset;
        e->m_vertex3 += offset;
        break;
    }
    case b2Shape::e_polygon: {
        auto* p = static_cast<b2PolygonShape*>(shape);
        for (int i = 0; i < p->m_count; ++i) p->m_vertices[i] += offset;
        break;
    }
    case b2Shape::e_chain: {
        auto* c = static_cast<b2ChainShape*>(shape);
        for (int i = 0; i < c->m_count; ++i) c->m_vertices[i] += offset;
        c->m_prevVertex += offset;
        c->m_nextVertex += offset;
        break;
    }
    default:
        break;
    }
}
