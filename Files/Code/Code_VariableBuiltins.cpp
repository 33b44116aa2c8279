// Minimal stand-in for the built-in instance and global variable modules, to be replaced by them:
// registers no variables, only the boundary between the instance and the global ones.
#include "Files/Code/Code_Variable.h"

void Variable_BuiltIn_RegisterInstance() {}

void Variable_BuiltIn_RegisterGlobal() { Variable_BuiltIn_MarkInstanceEnd(); }
