// Built-in variable tables: one row per variable in registration order (the order is the id).
#pragma once

#include "Files/Code/Code_Variable.h"

#include <cstddef>

struct BuiltinVariableRow {
    const char* name;
    PFN_BuiltinGet getter;
    PFN_BuiltinSet setter;      // null: read-only
};

// Adds the rows to the built-in table in order.
void Variable_RegisterRows(const BuiltinVariableRow* rows, size_t count);

// The instance variables, then the global ones (which register the room's and the platform's).
void Variable_BuiltIn_RegisterInstance();
void Variable_BuiltIn_RegisterGlobal();
// The room background and view variables, registered between the two global tables.
void Variable_BuiltIn_RegisterRoom();
// The host platform's variables, the global table's last (start-up registers the rollback
// layer's after them).
void Variable_BuiltIn_RegisterPlatform();
