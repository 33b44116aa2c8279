// Path built-ins: thin readers and writers over the path table (Path_Main) and CPath. Argument 0
// is the path index; a getter of a missing path gives its default (-1, 0 or "<undefined>"), a
// setter of a missing path does nothing. Every change goes through CPath, which rebuilds the
// computed points itself.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Path/Path_Main.h"
#include "Files/Resource/Resource_Functions.h"

#include <iterator>

namespace {

// One signature for every handler, so that each address fits a BuiltinRow. self, other and argc
// are left unnamed because no handler here uses them; result and args are maybe_unused because the
// setters leave result alone and path_add reads no argument.
#define PATH_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] RValue* args)

// Gives null when the index names no path; Get and Change rely on that null to pick their
// fallback.
CPath* PathArg(RValue* args) { return Path_Data(KKGI32(args, 0)); }

// A getter: the attribute of the path, or `missing` without one.
template <typename F>
void Get(RValue& result, RValue* args, double missing, F attribute)
{
    const CPath* p = PathArg(args);
    // The attribute runs only on an existing path, so the lambdas need no null test and read their
    // further arguments only then. The cast lets int, float and 0/1 attributes share this one
    // template.
    Result_SetReal(result, p ? double(attribute(p)) : missing);
}

// A change of an existing path.
template <typename F>
void Change(RValue* args, F change)
{
    // Nothing is raised for a missing path and result is never written, so a script gets no sign
    // that the change was dropped.
    if (CPath* p = PathArg(args)) change(p);
}

// ---- Queries -------------------------------------------------------------------------------------

PATH_BUILTIN(F_PathExists) { Result_SetReal(result, Path_Exists(KKGI32(args, 0)) ? 1 : 0); }
PATH_BUILTIN(F_PathGetName) { RValue_SetString(&result, Path_Name(KKGI32(args, 0))); }
PATH_BUILTIN(F_PathGetLength) { Get(result, args, -1, [](const CPath* p) { return p->GetLength(); }); }
PATH_BUILTIN(F_PathGetKind) { Get(result, args, -1, [](const CPath* p) { return p->GetKind(); }); }
// The default here is 0, not -1, so a missing path reads the same as an open one.
PATH_BUILTIN(F_PathGetClosed) { Get(result, args, 0, [](const CPath* p) { return p->GetClosed() ? 1 : 0; }); }
PATH_BUILTIN(F_PathGetPrecision) { Get(result, args, -1, [](const CPath* p) { return p->GetPrecision(); }); }
PATH_BUILTIN(F_PathGetNumber) { Get(result, args, -1, [](const CPath* p) { return p->GetPointCount(); }); }

// Point n's field; a point index outside the path reads as the point (0, 0, 1).
PATH_BUILTIN(F_PathGetPointX) { Get(result, args, -1, [&](const CPath* p) { return p->GetPoint(KKGI32(args, 1)).x; }); }
PATH_BUILTIN(F_PathGetPointY) { Get(result, args, -1, [&](const CPath* p) { return p->GetPoint(KKGI32(args, 1)).y; }); }
// The two fallbacks differ: a point index outside an existing path gives speed 1, while a missing
// path gives -1.
PATH_BUILTIN(F_PathGetPointSpeed)
{
    Get(result, args, -1, [&](const CPath* p) { return p->GetPoint(KKGI32(args, 1)).speed; });
}

// Position t (0 at the start, 1 at the end) along the computed points.
PATH_BUILTIN(F_PathGetX) { Get(result, args, -1, [&](const CPath* p) { return p->XPosition(float(KKGR(args, 1))); }); }
// The position is read as a real and narrowed to float before the lookup, so digits beyond float
// precision are lost.
PATH_BUILTIN(F_PathGetY) { Get(result, args, -1, [&](const CPath* p) { return p->YPosition(float(KKGR(args, 1))); }); }
PATH_BUILTIN(F_PathGetSpeed)
{
    Get(result, args, -1, [&](const CPath* p) { return p->SpeedPosition(float(KKGR(args, 1))); });
}

// ---- Settings ------------------------------------------------------------------------------------

PATH_BUILTIN(F_PathSetKind) { Change(args, [&](CPath* p) { p->SetKind(KKGI32(args, 1)); }); }
PATH_BUILTIN(F_PathSetClosed) { Change(args, [&](CPath* p) { p->SetClosed(KKGB(args, 1)); }); }
// The value is handed over as read; no range is checked at this level.
PATH_BUILTIN(F_PathSetPrecision) { Change(args, [&](CPath* p) { p->SetPrecision(KKGI32(args, 1)); }); }

// ---- The table -----------------------------------------------------------------------------------

PATH_BUILTIN(F_PathAdd) { Result_SetReal(result, Path_Add()); }

PATH_BUILTIN(F_PathDuplicate)
{
    const int32_t p = KKGI32(args, 0);
    // Tested before the copy because a missing source must raise an error. The code after the
    // raise still sets result, so the script receives 0 here rather than the -1 of the getters.
    if (!Path_Exists(p)) {
        RaiseRuntimeError("Trying to duplicate non-existing path.");
        Result_SetReal(result, 0);
        return;
    }
    Result_SetReal(result, Path_Duplicate(p));
}

PATH_BUILTIN(F_PathAssign)
{
    // Works on indices instead of going through Change, so a failed assignment is reported rather
    // than silently ignored. result stays unwritten either way.
    if (!Path_Assign(KKGI32(args, 0), KKGI32(args, 1))) RaiseRuntimeError("Error assigning a path.");
}

PATH_BUILTIN(F_PathAppend)
{
    CPath* to = Path_Data(KKGI32(args, 0));
    const CPath* from = Path_Data(KKGI32(args, 1));
    // Both paths are looked up before anything changes. The destination is tested first, so when
    // both are missing only its error is raised. Passing the same index twice hands Append its own
    // object as the source.
    if (!to) RaiseRuntimeError("Appending to non-existing path.");
    else if (!from) RaiseRuntimeError("Appending a non-existing path.");
    else to->Append(from);
}

PATH_BUILTIN(F_PathDelete)
{
    // The deletion itself reports whether the path existed, so no separate existence test is made,
    // unlike path_duplicate.
    const bool deleted = Path_Delete(KKGI32(args, 0));
    if (!deleted) RaiseRuntimeError("Trying to delete non-existing path.");
    Result_SetReal(result, deleted ? 1 : 0);
}

// ---- Points and transformations -----------------------------------------------------------------

PATH_BUILTIN(F_PathAddPoint)
{
    Change(args, [&](CPath* p) { p->AddPoint(KKGF(args, 1), KKGF(args, 2), KKGF(args, 3)); });
}
PATH_BUILTIN(F_PathInsertPoint)
{
    // Argument 1 is the point index, which moves the three float values to arguments 2 to 4;
    // path_add_point has no index and reads them from 1 to 3. path_change_point uses this same
    // layout.
    Change(args, [&](CPath* p) { p->InsertPoint(KKGI32(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4)); });
}
PATH_BUILTIN(F_PathChangePoint)
{
    Change(args, [&](CPath* p) { p->ChangePoint(KKGI32(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4)); });
}
PATH_BUILTIN(F_PathDeletePoint) { Change(args, [&](CPath* p) { p->DeletePoint(KKGI32(args, 1)); }); }
// The lambdas without a capture belong to operations that need nothing beyond the path index.
PATH_BUILTIN(F_PathClearPoints) { Change(args, [](CPath* p) { p->Clear(); }); }
PATH_BUILTIN(F_PathReverse) { Change(args, [](CPath* p) { p->Reverse(); }); }
PATH_BUILTIN(F_PathMirror) { Change(args, [](CPath* p) { p->Mirror(); }); }
PATH_BUILTIN(F_PathFlip) { Change(args, [](CPath* p) { p->Flip(); }); }
PATH_BUILTIN(F_PathRotate) { Change(args, [&](CPath* p) { p->Rotate(KKGF(args, 1)); }); }
PATH_BUILTIN(F_PathRescale) { Change(args, [&](CPath* p) { p->Scale(KKGF(args, 1), KKGF(args, 2)); }); }
PATH_BUILTIN(F_PathShift) { Change(args, [&](CPath* p) { p->Shift(KKGF(args, 1), KKGF(args, 2)); }); }

// Handlers ignore argc, so each count must cover the highest argument its handler reads, the path
// index included: path_insert_point reads args 0 to 4, hence 5. Keep the two in step when a
// handler gains an argument.
const BuiltinRow kPathFamily[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

} // namespace

// The size is taken from the array, so a new row is counted without further edits. The returned
// table has static storage: the caller may keep the pointer and must not free it.
const BuiltinRow* Resource_PathFamily(int* count)
{
    *count = int(std::size(kPathFamily));
    return kPathFamily;
}
