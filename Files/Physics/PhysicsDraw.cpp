// Debug drawing of worlds and bodies, and the sprite drawing of particles, through the runtime's
// primitive and sprite drawing in room coordinates (metres divided by the scale).
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Turns physics state held in metres into room-coordinate drawing by dividing by the world's
// scale, so at a scale of 0.1 a point at 5 m lands at 50. Box2D calls the CPhysicsDebugRender
// methods back while CPhysicsWorld::DrawDebug runs, and the draw colour they set stays in force
// afterwards. CPhysicsObject::DrawDebug instead walks one body's fixtures and joints itself and
// draws in whatever colour is current. Physics_DrawParticles bypasses the line and shape
// primitives and writes textured quads straight into batcher vertices.
uint32_t Physics_DebugColour(const b2Color& c)
{
    // Each channel times 256, truncated toward zero and kept in 8 bits (a full channel wraps to 0).
    auto byte = [](float v) { return uint32_t(int(v * 256.0f)) & 0xFF; };
    // Red goes in the low byte and blue in the third: (0.5, 0.25, 0.75) gives 128, 64 and 192,
    // packed as 0xC04080.
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    for (int i = 0; i < count; ++i) {
        // The modulo closes the outline: with four corners the last edge runs from 3 back to 0.
        const b2Vec2 a = v[i], b = v[(i + 1) % count];
        GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    if (count < 3) return;
    const float s = world->scale;
    // A fan around v[0]: five corners give the triangles 0-1-2, 0-2-3 and 0-3-4. This fills the
    // shape correctly only because Box2D polygons are convex.
    for (int i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(v[0].x / s, v[0].y / s, v[i].x / s, v[i].y / s, v[i + 1].x / s, v[i + 1].y / s, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    GR_Draw_Ellipse((c.x - r) / s, (c.y - r) / s, (c.x + r) / s, (c.y + r) / s, true);
}

// The unnamed argument is the circle's axis; it is ignored, so a filled circle does not show its
// body's rotation.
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

// Box2D requires this override, but points it asks for leave no mark.
void CPhysicsDebugRender::DrawPoint(const b2Vec2&, float, const b2Color&) {}

// The incoming bits are not numbered like Box2D's own, so they are translated one by one: 4 means
// centre of mass here but bounding boxes in the library. Bits without a line below, such as 16 and
// 32, have no effect.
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
    // With the flags cleared, a later DebugDraw call on the world draws nothing until flags are
    // set again.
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
                // Vertices are stored in the body's frame, so each is rotated first and then moved
                // to the body's position.
                const b2Vec2 a = p + b2Mul(q, poly->m_vertices[i]);
                const b2Vec2 b = p + b2Mul(q, poly->m_vertices[(i + 1) % poly->m_count]);
                GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
            }
        }
    }
    // A joint is in the lists of both bodies it connects, so drawing both bodies draws it twice.
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint: {
            // The cross is sized after the division by the scale, so it spans 4 room units
            // whatever the scale.
            const float x = a.x / s, y = a.y / s;
            GR_Draw_Line(x - 2, y - 2, x + 2, y + 2);
            GR_Draw_Line(x - 2, y + 2, x + 2, y - 2);
            break;
        }
        case e_prismaticJoint: GR_Draw_Line(a.x / s, a.y / s, p.x / s, p.y / s); break;
        case e_distanceJoint: GR_Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s); break;
        case e_pulleyJoint: {
            const auto* pj = static_cast<const b2PulleyJoint*>(j);
            // The body may be either end of the pulley. Only its own rope is drawn, from its
            // anchor to the matching ground anchor, plus the line between the two ground anchors;
            // the other rope appears when the other body is drawn.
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

// Particles are drawn as one textured quad each of a sprite frame, batched: at most 2,730
// particles (16,380 vertices) per request to the batcher. The plain form takes each particle's own
// colour; the extended one scales and turns every quad and gives all one colour and alpha.
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int category, int sprite, int frame, bool extended,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CSprite* spr = Sprite_GetByIndex(sprite);
    if (!spr || spr->frameCount <= 0) return;
    const int n = spr->frameCount;
    // Wraps in both directions, since % keeps the sign in C++: with 4 frames, -1 becomes -1 + 4 =
    // 3 and 5 becomes 1.
    const int f = ((frame % n) + n) % n;
    // A sprite made at run time has a texture per frame instead of page entries: its whole frame.
    TPageEntry whole{};
    TPageEntry* tpe = spr->GetPageEntry(f);
    if (!tpe) {
        const int16_t fw = int16_t(spr->width), fh = int16_t(spr->height);
        whole = {0, 0, fw, fh, 0, 0, fw, fh, fw, fh, int16_t(spr->GetTextureId(f))};
        if (whole.texturePage < 0) return;
        // tpe points at this local until the last quad is written, which is why it is declared
        // outside the block.
        tpe = &whole;
    }
    TextureEntry* texture = GR_Texture_Get(tpe->texturePage);
    if (!texture || !texture->texture) return;
    // Holds pointers into the world's array, so particles must not be added or compacted before
    // the loop below ends.
    std::vector<const PhysicsParticle*> selected;
    // A particle without flags passes any mask; otherwise one shared bit is enough, so flags 6
    // pass mask 2 and flags 4 do not. Category 0 accepts all, and other values are compared with
    // the low 32 bits of userData.
    for (const PhysicsParticle& p : world->particles)
        if ((p.flags == 0 || (p.flags & typeMask)) && (category == 0 || int32_t(uint32_t(uint64_t(p.userData))) == category))
            selected.push_back(&p);
    if (selected.empty()) return;
    // Keeps the quad from having no area. The write goes through tpe, so for a page entry it
    // changes the entry itself.
    if (tpe->targetWidth == 0) tpe->targetWidth = 1;
    if (tpe->targetHeight == 0) tpe->targetHeight = 1;
    // Offsets from the particle that put the sprite's origin on it: a 16 wide frame with origin 8
    // spans -8 to 8, and an xscale of 2 makes that -16 to 16.
    const float xo = float(tpe->targetX - spr->xOrigin), yo = float(tpe->targetY - spr->yOrigin);
    const float w = float(tpe->targetWidth), h = float(tpe->targetHeight);
    float dx0 = xo, dx1 = xo + w, dy0 = yo, dy1 = yo + h;
    if (extended) {
        dx0 = xo * xscale;
        dx1 = dx0 + w * xscale;
        dy0 = yo * yscale;
        dy1 = dy0 + h * yscale;
    }
    const float theta = extended ? angle * kPhysicsPi / 180.0f : 0;
    // Angles below 0.001 radians, about 0.06 degrees, skip the rotation arithmetic.
    const bool turned = std::fabs(theta) >= 0.001f;
    const float c = std::cos(theta), sn = std::sin(theta);
    const float u0 = float(tpe->sourceX) * texture->texelWidth, u1 = float(tpe->sourceX + tpe->sourceWidth) * texture->texelWidth;
    const float v0 = float(tpe->sourceY) * texture->texelHeight, v1 = float(tpe->sourceY + tpe->sourceHeight) * texture->texelHeight;
    // Alpha goes in the top byte, clamped to a byte's range: 0.5 gives 127.
    const uint32_t shared = (colour & 0xFFFFFF) | uint32_t(std::clamp(int(alpha * 255.0f), 0, 255)) << 24;
    const float depth = GR_GetDepth(), s = world->scale;
    constexpr size_t kPerBatch = 2730;
    for (size_t done = 0; done < selected.size();) {
        // 6,000 particles go out as 2,730, 2,730 and 540.
        const size_t count = std::min(kPerBatch, selected.size() - done);
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture->texture, VF_DEFAULT_2D, int(count * 6)));
        // Batches already filled stay queued; the remaining particles are dropped for this call.
        if (!v) return;
        for (size_t k = 0; k < count; ++k, v += 6) {
            const PhysicsParticle& p = *selected[done + k];
            const float px = p.position.x / s, py = p.position.y / s;
            uint32_t tint = shared;
            if (!extended) {
                const uint32_t a = uint32_t(std::clamp(int(float(p.colour[3]) / 255.0f * 255.0f), 0, 255));
                tint = uint32_t(p.colour[0]) | uint32_t(p.colour[1]) << 8 | uint32_t(p.colour[2]) << 16 | a << 24;
            }
            // Two triangles sharing the diagonal from top left to bottom right, both wound the
            // same way.
            const float corner[6][4] = {{dx0, dy0, u0, v0}, {dx1, dy0, u1, v0}, {dx1, dy1, u1, v1},
                                        {dx1, dy1, u1, v1}, {dx0, dy1, u0, v1}, {dx0, dy0, u0, v0}};
            for (int q = 0; q < 6; ++q) {
                const float dx = corner[q][0], dy = corner[q][1];
                // y grows downward, so a positive angle turns counter-clockwise on screen: at 90
                // degrees the offset (1, 0) becomes (0, -1), pointing up.
                v[q].x = turned ? px + dx * c + dy * sn : px + dx;
                v[q].y = turned ? py - dx * sn + dy * c : py + dy;
                v[q].z = depth;
                v[q].u = corner[q][2];
                v[q].v = corner[q][3];
                v[q].colour = tint;
            }
        }
        done += count;
    }
}
