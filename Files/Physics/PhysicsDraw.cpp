// Debug drawing of worlds and bodies, and the sprite drawing of particles, through the runtime's
// primitive and sprite drawing in room coordinates (metres divided by the scale).
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

uint32_t Physics_DebugColour(const b2Color& c)
{
    // Bytes of channel x 256, truncated; a full channel is 255 rather than wrapping to 0.
    auto byte = [](float v) { return uint32_t(std::clamp(int(v * 256.0f), 0, 255)); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    for (int i = 0; i < count; ++i) {
        const b2Vec2 a = v[i], b = v[(i + 1) % count];
        GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    if (count < 3) return;
    const float s = world->scale;
    for (int i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(v[0].x / s, v[0].y / s, v[i].x / s, v[i].y / s, v[i + 1].x / s, v[i + 1].y / s, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    GR_Draw_Ellipse((c.x - r) / s, (c.y - r) / s, (c.x + r) / s, (c.y + r) / s, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    GR_Draw_Ellipse((c.x - r) / s, (c.y - r) / s, (c.x + r) / s, (c.y + r) / s, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    GR_Draw_Line(p1.x / s, p1.y / s, p2.x / s, p2.y / s);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    const float s = world->scale;
    const b2Vec2 p = xf.p;
    const b2Vec2 ex = p + 0.4f * b2Vec2(xf.q.c, xf.q.s);
    const b2Vec2 ey = p + 0.4f * b2Vec2(-xf.q.s, xf.q.c);
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Line(p.x / s, p.y / s, ex.x / s, ex.y / s);
    GR_Draw_SetColour(0xFF0000);
    GR_Draw_Line(p.x / s, p.y / s, ey.x / s, ey.y / s);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2&, float, const b2Color&) {}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    uint32 drawFlags = 0;
    if (flags & 1) drawFlags |= b2Draw::e_shapeBit;
    if (flags & 2) drawFlags |= b2Draw::e_jointBit;
    if (flags & 4) drawFlags |= b2Draw::e_centerOfMassBit;
    if (flags & 8) drawFlags |= b2Draw::e_aabbBit;
    if (flags & 64) drawFlags |= b2Draw::e_pairBit;
    debugDraw.SetFlags(drawFlags);
    world->DebugDraw();
    debugDraw.SetFlags(0);
}

void CPhysicsObject::DrawDebug() const
{
    if (!body) return;
    const float s = world->scale;
    const b2Vec2 p = body->GetPosition();
    const b2Rot q(body->GetAngle());
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            GR_Draw_Ellipse((p.x - r) / s, (p.y - r) / s, (p.x + r) / s, (p.y + r) / s, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            for (int i = 0; i < poly->m_count; ++i) {
                const b2Vec2 a = p + b2Mul(q, poly->m_vertices[i]);
                const b2Vec2 b = p + b2Mul(q, poly->m_vertices[(i + 1) % poly->m_count]);
                GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
            }
        }
    }
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint: {
            const float x = a.x / s, y = a.y / s;
            GR_Draw_Line(x - 2, y - 2, x + 2, y + 2);
            GR_Draw_Line(x - 2, y + 2, x + 2, y - 2);
            break;
        }
        case e_prismaticJoint: GR_Draw_Line(a.x / s, a.y / s, p.x / s, p.y / s); break;
        case e_distanceJoint: GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s); break;
        case e_pulleyJoint: {
            const auto* pj = static_cast<const b2PulleyJoint*>(j);
            const bool first = j->GetBodyA() == body;
            const b2Vec2 anchor = first ? a : b;
            const b2Vec2 ground = first ? pj->GetGroundAnchorA() : pj->GetGroundAnchorB();
            GR_Draw_Line(anchor.x / s, anchor.y / s, ground.x / s, ground.y / s);
            const b2Vec2 ga = pj->GetGroundAnchorA(), gb = pj->GetGroundAnchorB();
            GR_Draw_Line(ga.x / s, ga.y / s, gb.x / s, gb.y / s);
            break;
        }
        default: break;
        }
    }
}

// Particles are drawn one sprite frame each; the plain form takes each particle's own colour.
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int category, int sprite, int frame, bool extended,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CSprite* spr = Sprite_GetByIndex(sprite);
    if (!spr || spr->frameCount <= 0) return;
    const int n = spr->frameCount;
    const int f = ((frame % n) + n) % n;
    const float s = world->scale;
    if (std::fabs(angle * kPhysicsPi / 180.0f) < 0.001f) angle = 0;
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    for (const PhysicsParticle& p : world->particles) {
        if (p.flags != 0 && !(p.flags & typeMask)) continue;
        if (category != 0 && int32_t(p.userData) != category) continue;
        const float px = p.position.x / s, py = p.position.y / s;
        if (extended) spr->DrawExt(float(f), px, py, xscale, yscale, angle, colour & 0xFFFFFF, a);
        else
            spr->DrawExt(float(f), px, py, 1, 1, 0, uint32_t(p.colour[0]) | uint32_t(p.colour[1]) << 8 | uint32_t(p.colour[2]) << 16,
                         float(p.colour[3]) / 255.0f);
    }
}
