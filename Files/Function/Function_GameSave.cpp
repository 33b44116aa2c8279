// The game save and load built-ins of the game group (results undefined); the stream is
// Files/Run/Run_GameSave's.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Function/Function_Movement.h"
#include "Files/Run/Run_GameSave.h"

void F_GameSave(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    ArgList<1> args(argc, a);
    SaveGame_ToFile(KKGS(args, 0));
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    ArgList<1> args(argc, a);
    LoadGame_FromFile(KKGS(args, 0));
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    ArgList<1> args(argc, a);
    SaveGame_ToBuffer(KKGI32(args, 0));
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    ArgList<1> args(argc, a);
    LoadGame_FromBuffer(KKGI32(args, 0));
}
