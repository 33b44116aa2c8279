// Start-up of a builder-made game for the frame benchmarks: the headless host with its virtual
// clock, the real start-up sequence, then the graphics device shut down so that frames measure the
// frame loop and not the device layer's composing and presenting.
#pragma once

#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Win32/Startup.h"
#include "tools/datafile/Datafile_Builder.h"

#include <string>

inline void BenchGame_Start(const datafile::DataDesc& desc, const std::string& path)
{
    HostOptions host;
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    datafile::DataFile_WriteBytes(path, datafile::DataFile_Build(desc));
    CommandLine_Parse(("-game " + path).c_str());
    Runner_ApplyOptions();
    Runner_EarlyInit();
    Runner_Init();
    GR_D3D_Shutdown();
}
