// The particle system of a world.
//
// The rigid-body library has no particles, so each world keeps its own: an array of particles in
// metres, stepped after every library sub-step. A particle falls with the world's gravity times
// the gravity scale, is slowed by the damping, and is kept out of every non-sensor fixture: after
// moving, the particle's circle is tested against the fixtures whose boxes it touches and pushed
// out along the contact normal, losing the velocity into the surface. Wall particles never move;
// zombie particles are removed at the end of the step. A rigid group moves as one piece with the
// mean velocity of its particles.
//
// Particles also push one another apart, as a liquid does: every pair closer than one diameter
// overlaps by a weight w = 1 - distance / diameter, and each particle's crowding is the sum of the
// weights of its pairs. A pair's particles are pushed apart along the line between them by a
// velocity that grows with the pair's weight and the crowding at both ends, so a heap settles
// into layers instead of collapsing onto one spot, and the approach speed of a pair is damped by
// its weight so the heap comes to rest. Pairs are found on a grid of diameter-sized cells. Wall
// particles push but are not pushed; particles of one rigid group do not push each other.
//
// Groups own contiguous index ranges: creating a group appends its particles, and every removal
// or join compacts the array group by group, so [first, first + count) is always the group's
// particles. Indices may change at a compaction, as scripts are told.
#include "Files/Physics/PhysicsWorld_Class.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>

int CPhysicsWorld::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, float alpha, int category)
{
    if (maxParticles > 0 && int(particles.size()) >= maxParticles) return -1;
    PhysicsParticle p;
    p.flags = flags;
    p.position = position;
    p.velocity = velocity;
    p.colour[0] = uint8_t(colour & 0xFF);
    p.colour[1] = uint8_t((colour >> 8) & 0xFF);
    p.colour[2] = uint8_t((colour >> 16) & 0xFF);
    p.colour[3] = uint8_t(int(alpha * 255.0f));
    p.userData = category;
    particles.push_back(p);
    return int(particles.size()) - 1;
}

PhysicsParticleGroup* CPhysicsWorld::Group(int slot) const
{
    return slot >= 0 && slot < int(groups.size()) ? groups[size_t(slot)] : nullptr;
}

namespace {
bool InsideShape(const ParticleGroupDef& d, b2Vec2 local)
{
    if (d.shape == 1) return local.LengthSquared() <= d.radius * d.radius;
    if (d.shape != 2 || d.vertices.size() < 3) return false;
    b2PolygonShape poly;
    poly.Set(d.vertices.data(), int(d.vertices.size()));
    return poly.TestPoint(b2Transform(b2Vec2(0, 0), b2Rot(0)), local);
}
} // namespace

int CPhysicsWorld::EndParticleGroup()
{
    const ParticleGroupDef& d = groupDef;
    auto* group = new PhysicsParticleGroup;
    group->groupFlags = d.groupFlags;
    group->position = d.position;
    group->angle = d.angle;
    group->destroyAutomatically = d.destroyAutomatically;
    group->first = int(particles.size());
    // Particles fill the shape on a grid of one particle diameter, turned by the group's angle.
    float extent = 0;
    if (d.shape == 1) extent = d.radius;
    for (const b2Vec2& v : d.vertices) extent = std::max(extent, v.Length());
    const float stride = particleRadius * 2;
    const b2Rot rot(d.angle);
    int slot = -1;
    for (size_t s = 0; s < groups.size() && slot < 0; ++s)
        if (!groups[s]) slot = int(s);
    if (slot < 0) {
        const size_t n = groups.size();
        groups.resize((n * 3 + 3) / 2, nullptr);
        slot = int(n);
    }
    if (stride > 0 && extent > 0) {
        for (float y = -extent; y <= extent; y += stride)
            for (float x = -extent; x <= extent; x += stride) {
                const b2Vec2 local(x, y);
                if (!InsideShape(d, local)) continue;
                if (maxParticles > 0 && int(particles.size()) >= maxParticles) break;
                PhysicsParticle p;
                p.flags = d.flags;
                p.position = d.position + b2Mul(rot, local);
                p.velocity = d.linearVelocity + b2Cross(d.angularVelocity, b2Mul(rot, local));
                std::copy(d.colour, d.colour + 4, p.colour);
                p.userData = d.userData;
                p.group = slot;
                particles.push_back(p);
            }
    }
    group->count = int(particles.size()) - group->first;
    groups[size_t(slot)] = group;
    return slot;
}

void CPhysicsWorld::CompactParticles()
{
    std::vector<PhysicsParticle> kept;
    kept.reserve(particles.size());
    for (const PhysicsParticle& p : particles)
        if (p.group < 0 && !(p.flags & kParticleZombie)) kept.push_back(p);
    for (size_t s = 0; s < groups.size(); ++s) {
        PhysicsParticleGroup* g = groups[s];
        if (!g) continue;
        const int first = int(kept.size());
        for (const PhysicsParticle& p : particles)
            if (p.group == int(s) && !(p.flags & kParticleZombie)) kept.push_back(p);
        g->first = first;
        g->count = int(kept.size()) - first;
        if (g->count == 0 && g->destroyAutomatically) {
            delete g;
            groups[s] = nullptr;
        }
    }
    particles.swap(kept);
}

void CPhysicsWorld::DestroyParticlesInShape(const b2Shape& shape)
{
    const b2Transform identity(b2Vec2(0, 0), b2Rot(0));
    bool any = false;
    for (PhysicsParticle& p : particles)
        if (shape.TestPoint(identity, p.position)) {
            p.flags |= kParticleZombie;
            any = true;
        }
    if (any) CompactParticles();
}

void CPhysicsWorld::JoinGroups(int to, int from)
{
    PhysicsParticleGroup* a = Group(to);
    PhysicsParticleGroup* b = Group(from);
    if (!a || !b || to == from) return;
    for (PhysicsParticle& p : particles)
        if (p.group == from) p.group = to;
    delete b;
    groups[size_t(from)] = nullptr;
    CompactParticles();
}

void CPhysicsWorld::DeleteGroup(int slot)
{
    if (!Group(slot)) return;
    for (PhysicsParticle& p : particles)
        if (p.group == slot) {
            p.flags |= kParticleZombie;
            p.group = -1;
        }
    delete groups[size_t(slot)];
    groups[size_t(slot)] = nullptr;
}

namespace {
// Pushes the particle out of the fixtures its circle reaches.
class ParticleCollider : public b2QueryCallback {
public:
    ParticleCollider(PhysicsParticle* p, float radius) : m_p(p), m_radius(radius) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->IsSensor()) return true;
        const b2Shape* shape = fixture->GetShape();
        const b2Transform& xf = fixture->GetBody()->GetTransform();
        for (int child = 0; child < shape->GetChildCount(); ++child) {
            b2DistanceInput in;
            in.proxyA.Set(shape, child);
            b2CircleShape point;
            point.m_radius = 0;
            in.proxyB.Set(&point, 0);
            in.transformA = xf;
            in.transformB = b2Transform(m_p->position, b2Rot(0));
            in.useRadii = true;
            b2SimplexCache cache;
            cache.count = 0;
            b2DistanceOutput out;
            b2Distance(&out, &cache, &in);
            if (out.distance >= m_radius) continue;
            b2Vec2 normal;
            float depth = m_radius - out.distance;     // how far to move out along the normal
            if (out.distance > b2_epsilon) {
                normal = out.pointB - out.pointA;
                normal.Normalize();
            } else if (!InsideOut(shape, xf, &normal, &depth)) {
                // On a line: leave the way it came.
                normal = -m_p->velocity;
                if (normal.Normalize() < b2_epsilon) normal = b2Vec2(0, -1);
            }
            m_p->position += depth * normal;
            const b2Vec2 body = fixture->GetBody()->GetLinearVelocityFromWorldPoint(m_p->position);
            const float into = b2Dot(m_p->velocity - body, normal);
            if (into < 0) m_p->velocity -= into * normal;
        }
        return true;
    }

private:
    // A centre inside a solid shape leaves through the nearest side: for a polygon the face it is
    // least deep behind, for a circle straight out from the centre.
    bool InsideOut(const b2Shape* shape, const b2Transform& xf, b2Vec2* normal, float* depth) const
    {
        const b2Vec2 local = b2MulT(xf, m_p->position);
        if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            int best = -1;
            float bestSeparation = -1e30f;
            for (int k = 0; k < poly->m_count; ++k) {
                const float separation = b2Dot(poly->m_normals[k], local - poly->m_vertices[k]);
                if (separation > bestSeparation) bestSeparation = separation, best = k;
            }
            if (best < 0) return false;
            *normal = b2Mul(xf.q, poly->m_normals[best]);
            *depth = m_radius + poly->m_radius - bestSeparation;
            return true;
        }
        if (shape->GetType() == b2Shape::e_circle) {
            const auto* circle = static_cast<const b2CircleShape*>(shape);
            b2Vec2 out = local - circle->m_p;
            const float distance = out.Normalize();
            if (distance < b2_epsilon) out = b2Vec2(0, -1);
            *normal = b2Mul(xf.q, out);
            *depth = circle->m_radius + m_radius - distance;
            return true;
        }
        return false;
    }

    PhysicsParticle* m_p;
    float m_radius;
};
} // namespace

namespace {
constexpr float kPressureStrength = 0.4f;       // share of the critical speed per unit of weight and crowding
constexpr float kPairDamping = 0.5f;            // share of an overlapping pair's approach speed removed per step

// Calls f(i, j, weight, normal from j to i) for each pair of live particles closer than `diameter`.
template <typename F>
void ForEachCloseParticlePair(const std::vector<PhysicsParticle>& particles, float diameter, F&& f)
{
    struct Entry {
        int64_t cell;
        int index;
    };
    auto cellKey = [](int64_t cx, int64_t cy) { return (cx << 32) + (cy & 0xFFFFFFFF); };
    std::vector<Entry> order;
    order.reserve(particles.size());
    const float inv = 1.0f / diameter;
    for (size_t k = 0; k < particles.size(); ++k) {
        const PhysicsParticle& p = particles[k];
        if (p.flags & kParticleZombie) continue;
        const float gx = std::floor(p.position.x * inv), gy = std::floor(p.position.y * inv);
        if (!(std::fabs(gx) < 1e9f && std::fabs(gy) < 1e9f)) continue;   // no cell for a lost particle
        order.push_back({cellKey(int64_t(gx), int64_t(gy)), int(k)});
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.index < b.index;
    });
    const float d2 = diameter * diameter;
    auto visit = [&](size_t a, size_t b) {
        const int i = order[a].index, j = order[b].index;
        const b2Vec2 delta = particles[size_t(i)].position - particles[size_t(j)].position;
        const float dist2 = delta.LengthSquared();
        if (dist2 >= d2) return;
        const float dist = std::sqrt(dist2);
        // Two particles on one spot part vertically, the lower index upward.
        const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * delta : (i < j ? b2Vec2(0, -1) : b2Vec2(0, 1));
        f(i, j, 1.0f - dist / diameter, normal);
    };
    for (size_t a = 0; a < order.size(); ++a) {
        const int64_t cell = order[a].cell;
        for (size_t b = a + 1; b < order.size() && order[b].cell == cell; ++b) visit(a, b);
        // The neighbouring cells after this one, so each pair of cells is visited once.
        const int64_t cx = cell >> 32, cy = int64_t(int32_t(uint32_t(cell & 0xFFFFFFFF)));
        const int64_t next[4] = {cellKey(cx, cy + 1), cellKey(cx + 1, cy - 1), cellKey(cx + 1, cy), cellKey(cx + 1, cy + 1)};
        for (int64_t key : next) {
            auto it = std::lower_bound(order.begin(), order.end(), key, [](const Entry& e, int64_t k) { return e.cell < k; });
            for (; it != order.end() && it->cell == key; ++it) visit(a, size_t(it - order.begin()));
        }
    }
}
} // namespace

void CPhysicsWorld::ApplyParticlePressure(float dt)
{
    const float diameter = particleRadius * 2;
    if (particles.size() < 2 || !(diameter > 0) || dt <= 0) return;
    auto joined = [&](const PhysicsParticle& a, const PhysicsParticle& b) {
        if (a.group < 0 || a.group != b.group) return false;
        const PhysicsParticleGroup* g = Group(a.group);
        return g && (g->groupFlags & kGroupRigid);
    };
    std::vector<float> crowding(particles.size(), 0.0f);
    ForEachCloseParticlePair(particles, diameter, [&](int i, int j, float w, b2Vec2) {
        crowding[size_t(i)] += w;
        crowding[size_t(j)] += w;
    });
    // The speed that crosses a whole diameter in one step. No particle is pushed more than half a
    // diameter per step, so a crowd never throws a particle through a thin wall.
    const float critical = diameter / dt;
    std::vector<b2Vec2> push(particles.size(), b2Vec2(0, 0));
    ForEachCloseParticlePair(particles, diameter, [&](int i, int j, float w, b2Vec2 n) {
        const PhysicsParticle& a = particles[size_t(i)];
        const PhysicsParticle& b = particles[size_t(j)];
        if (joined(a, b)) return;
        const bool aFixed = (a.flags & kParticleWall) != 0, bFixed = (b.flags & kParticleWall) != 0;
        if (aFixed && bFixed) return;
        const float approach = b2Dot(a.velocity - b.velocity, n);   // negative while closing
        float apart = kPressureStrength * critical * w * (1 + crowding[size_t(i)] + crowding[size_t(j)]);
        if (approach < 0) apart -= kPairDamping * approach;
        // Never faster apart than ends the overlap in one step: a pair parts without bouncing.
        apart = std::max(0.0f, std::min(apart, critical * w - approach));
        // A wall takes none of the push: the other particle takes all of it.
        const float shareA = aFixed ? 0.0f : bFixed ? 1.0f : 0.5f;
        push[size_t(i)] += (apart * shareA) * n;
        push[size_t(j)] -= (apart * (1.0f - shareA)) * n;
    });
    const float limit = 0.5f * critical;
    for (size_t k = 0; k < particles.size(); ++k) {
        b2Vec2 dv = push[k];
        const float length = dv.Length();
        if (length > limit) dv *= limit / length;
        particles[k].velocity += dv;
    }
}

void CPhysicsWorld::StepParticles(float dt)
{
    if (particles.empty() || dt <= 0) return;
    const b2Vec2 g = particleGravityScale * world->GetGravity();
    const float damp = 1.0f / (1.0f + dt * particleDamping);
    for (PhysicsParticle& p : particles) {
        if (p.flags & (kParticleWall | kParticleZombie)) {
            p.velocity.SetZero();
            continue;
        }
        p.velocity += dt * g;
        p.velocity *= damp;
    }
    ApplyParticlePressure(dt);
    // Rigid groups share one velocity.
    for (PhysicsParticleGroup* group : groups) {
        if (!group || !(group->groupFlags & kGroupRigid) || group->count == 0) continue;
        b2Vec2 mean(0, 0);
        for (int i = group->first; i < group->first + group->count; ++i) mean += particles[size_t(i)].velocity;
        mean *= 1.0f / float(group->count);
        for (int i = group->first; i < group->first + group->count; ++i) particles[size_t(i)].velocity = mean;
    }
    for (PhysicsParticle& p : particles) {
        if (p.flags & (kParticleWall | kParticleZombie)) continue;
        p.position += dt * p.velocity;
        ParticleCollider collider(&p, particleRadius);
        b2AABB box;
        box.lowerBound = p.position - b2Vec2(particleRadius, particleRadius);
        box.upperBound = p.position + b2Vec2(particleRadius, particleRadius);
        world->QueryAABB(&collider, box);
    }
    // A group's position follows the mean motion of its particles.
    for (PhysicsParticleGroup* group : groups) {
        if (!group || group->count == 0) continue;
        b2Vec2 mean(0, 0);
        for (int i = group->first; i < group->first + group->count; ++i) mean += particles[size_t(i)].velocity;
        group->position += (dt / float(group->count)) * mean;
    }
    bool zombies = false;
    for (const PhysicsParticle& p : particles) zombies |= (p.flags & kParticleZombie) != 0;
    if (zombies) CompactParticles();
}
