// The asset-tag built-ins of the resource group.
#pragma once

#include <vector>

struct RValue;

// The tag texts of argument `position`: one string, or the string elements of an array (others
// skipped). False, after a line on the error console naming `name`, for anything else. The texts
// belong to the argument.
bool Tags_ReadNameList(RValue* args, int position, const char* name, std::vector<const char*>* out);
// Registers the eight tag built-ins (asset_clear_tags last).
void Tags_RegisterBuiltins();
