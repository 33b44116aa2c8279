/*
 * Shows the given text in an ownerless modal box, turning a null text into an empty one.
 */
#include "Files/Data/Data_MessageBox.h"

#include "Compat/Host/Host.h"
#include "Files/Data/Data_GameHeader.h"

void ShowMessageBox(const char* text)
{
    const char* caption = GameHeaderInfo.displayName != nullptr ? GameHeaderInfo.displayName : "Made with Playforge";
    Host_MessageBox(nullptr, text ? text : "", caption, MB_OK | MB_TOPMOST);
}
