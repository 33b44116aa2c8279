// The PNG export's file name: "Exported Maps/" + the world's name made safe + ".png".
#pragma once

#include <string>
#include <string_view>

// The world's name as a file name inside the export folder: every byte that a file name may not
// hold or that could lead out of the folder becomes '_': control characters, '/', '\\', ':', '*',
// '?', '"', '<', '>', '|', and each dot of a run of two or more ("..", "..."). Other bytes,
// UTF-8 sequences included, stay as they are.
std::string Export_FileStem(std::string_view name);
