/*
 * Empties an extension package's file list and picks a folder name, temp0 to temp998.
 */
#include "Files/Extension/Extension_Class.h"

#include <cstdio>
#include <cstdlib>

CExtensionPackage::CExtensionPackage() { Clear(); }

void CExtensionPackage::Clear()
{
    files.clear();
    char folder[32];
    std::snprintf(folder, sizeof folder, "temp%d", std::rand() % 999);
    folderName = folder;
}
