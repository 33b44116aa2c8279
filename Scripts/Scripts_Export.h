// The PNG export's file name: "Exported Maps/" + the world's name made safe + ".png".
#pragma once

#include <string>
#include <string_view>

// The world's name as a file name inside the export folder. The path separators '/' and '\\'
// become '_', so the name stays one file name in that folder (never a path into another folder,
// ".." included); so do the bytes a file name on other systems may not hold (control characters,
// ':', '*', '?', '"', '<', '>', '|'), so the picture of such a name is written, not lost. Other
// bytes, dots and UTF-8 sequences included, stay as they are: with ".png" after it, the name is
// never "." or "..".
std::string Export_FileStem(std::string_view name);
