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
            if (out.distance > b2_epsilon) {
                normal = out.pointB - out.pointA;
                normal.Normalize();
            } else {
                // Inside the shape: leave the way it came.
                normal = -m_p->velocity;
                if (normal.Normalize() < b2_epsilon) normal = b2Vec2(0, -1);
            }
            m_p->position += (m_radius - out.distance) * normal;
            const b2Vec2 body = fixture->GetBody()->GetLinearVelocityFromWorldPoint(m_p->position);
            const float into = b2Dot(m_p->velocity - body, normal);
            if (into < 0) m_p->velocity -= into * normal;
        }
        return true;
    }

private:
    PhysicsParticle* m_p;
    float m_radius;
};
} // namespace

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
