// execute_shell_simple (file, params, verb, show): opens a file or folder with the desktop's
// opener through the extension function execute_shell_simple_raw, filling in the arguments not
// passed (params "", verb "open", show 5); returns what the extension returns (undefined when no
// extension binds the function).
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

RValue& pfl_Script_execute_shell_simple(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    KK_SCRIPT(pfl_Script_execute_shell_simple);
    const Local file = Arg(argc, args, 0);
    const Local params = argc >= 2 ? Arg(argc, args, 1) : Local(Txt(t_execute_shell_simple_empty));
    const Local verb = argc >= 3 ? Arg(argc, args, 2) : Local(Txt(t_execute_shell_simple_open));
    const Local show = argc >= 4 ? Arg(argc, args, 3) : Local(5);
    result = Call(self, other, f_execute_shell_simple_raw, file, params, verb, show);
    return result;
}
