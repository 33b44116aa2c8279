// Linear and potential-field motion planning.
//
// The linear planner walks straight at the goal and stops at the first blocked step; the
// potential-field planner tries directions at growing angles either side of the goal direction
// (within `maxrot` of the current heading) and takes the first whose step and whose look-ahead
// point `ahead` steps on are both free, turning on the spot when none is. Each has a step form,
// which moves the instance now, and a path form, which simulates the walk, records it into a path
// (straight, open, speed 100 at every point) and puts the instance back with its direction.
//
// Free at (x, y): target -3 with checkall means no instance at all meets the instance moved
// there, -3 without checkall no solid one; any other target means no instance of it.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

struct PotentialSettings {
    float maxrot = 30, rotstep = 10, ahead = 3;
    bool onspot = true;
};
extern PotentialSettings g_PotentialSettings;

float Motion_PointDirection(float x1, float y1, float x2, float y2);
bool Motion_LinearStep(CInstance* self, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall);
bool Motion_LinearPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall);
bool Motion_PotentialStep(CInstance* self, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall);
bool Motion_PotentialPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepsize, float factor,
                          int32_t target, bool checkall);
void Motion_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot);
bool Motion_PotentialTryDirection(float direction, CInstance* self, float stepsize, int32_t target, bool checkall);
