// The records of the data file's EXTN chunk: packages of files, each file with its declared
// functions, and each package's named options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CExtensionPackage;

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;
    int ArgType(int i) const { return i >= 0 && i < 16 ? argTypes[i] : 2; }   // 1 text, 2 number
    void SetArgType(int i, int type) { if (i >= 0 && i < 16) argTypes[i] = type; }

    std::string name;               // what scripts and the init/final lookups use
    std::string externalName;       // the symbol looked up in the library
    int32_t kind = 0;               // carried, not used when calling
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t argTypes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t returnType = 2;         // 1 text, 2 number
    CExtensionPackage* package = nullptr;   // set when the package is bound
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;
    std::string fileName;
    int32_t kind = 0;               // carried, never read
    std::string initName, finalName;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
};

class CExtensionOption {
public:
    virtual ~CExtensionOption() = default;
    std::string name;
    std::string value;              // Base64 of the value's text form, as stored
    int32_t kind = 0;               // 0 boolean, 1 number, 2 text
};

class CExtensionPackage {
public:
    CExtensionPackage();            // cleared: folder "temp%d", no files, no options
    virtual ~CExtensionPackage() = default;
    void Clear();

    std::string name, folderName, thirdText;
    std::vector<std::unique_ptr<CExtensionFile>> files;     // null entries: skipped slots
    std::vector<std::unique_ptr<CExtensionOption>> options;
};
