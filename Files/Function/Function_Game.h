// The "Game.." group of built-ins: instances, rooms and game control, point and rectangle
// containment, and the collision, movement, motion-planning and path families, registered in
// one fixed order (InitFunctions_Game) that fixes their indices in the built-in table.
#pragma once

struct RValue;
class CInstance;

void InitFunctions_Game();
// The shared do-nothing body of built-ins this build does not have: the number -1.
void Stub_ReturnMinusOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Point in triangle (edges through p1 inside, the edge p2-p3 outside); shared with the corners of
// rectangle_in_triangle.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
