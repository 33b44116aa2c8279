// The collision and placement built-ins of the game group: the collision_ family and its _list
// forms, instance_place and instance_position, the place and position tests, place_snapped and
// the two distances. Their rows stay in the game group's table (Function_Game.cpp), whose order
// fixes their indices.
#pragma once

struct RValue;
class CInstance;

#define KK_COLLISION_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
KK_COLLISION_BUILTIN(F_CollisionPoint);
KK_COLLISION_BUILTIN(F_CollisionPointList);
KK_COLLISION_BUILTIN(F_CollisionRectangle);
KK_COLLISION_BUILTIN(F_CollisionRectangleList);
KK_COLLISION_BUILTIN(F_CollisionCircle);
KK_COLLISION_BUILTIN(F_CollisionCircleList);
KK_COLLISION_BUILTIN(F_CollisionEllipse);
KK_COLLISION_BUILTIN(F_CollisionEllipseList);
KK_COLLISION_BUILTIN(F_CollisionLine);
KK_COLLISION_BUILTIN(F_CollisionLineList);
KK_COLLISION_BUILTIN(F_InstancePlace);
KK_COLLISION_BUILTIN(F_InstancePlaceList);
KK_COLLISION_BUILTIN(F_InstancePosition);
KK_COLLISION_BUILTIN(F_InstancePositionList);
KK_COLLISION_BUILTIN(F_PlaceMeeting);
KK_COLLISION_BUILTIN(F_PlaceFree);
KK_COLLISION_BUILTIN(F_PlaceEmpty);
KK_COLLISION_BUILTIN(F_PlaceSnapped);
KK_COLLISION_BUILTIN(F_PositionMeeting);
KK_COLLISION_BUILTIN(F_PositionEmpty);
KK_COLLISION_BUILTIN(F_DistanceToPoint);
KK_COLLISION_BUILTIN(F_DistanceToObject);
#undef KK_COLLISION_BUILTIN
