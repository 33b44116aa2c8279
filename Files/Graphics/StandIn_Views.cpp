// Minimal stand-in for the room views, cameras, GUI transform and font page size, to be replaced
// by their modules.
#include "Files/Graphics/StandIn_Views.h"

#include <map>

bool g_UseCameras = false;
float g_RoomToPortScaleX = 1.0f, g_RoomToPortScaleY = 1.0f;
float g_WindowToGUI[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
int g_GUIWidth = -1, g_GUIHeight = -1;
int32_t Font_TexturePageSize = 1024;

namespace {
std::map<int, CCamera*>& Cameras()
{
    static std::map<int, CCamera*> cameras;
    return cameras;
}
} // namespace

CCamera* CCameraManager::GetCamera(int id)
{
    auto it = Cameras().find(id);
    return it == Cameras().end() ? nullptr : it->second;
}

void CCameraManager::SetCameraStandIn(int id, CCamera* camera)
{
    if (camera == nullptr) Cameras().erase(id);
    else Cameras()[id] = camera;
}
