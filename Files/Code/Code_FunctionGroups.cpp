// Registrars of the built-in groups whose modules are not built yet: each adds nothing. A module
// that registers its group defines its registrar itself and removes its line here.
#include "Files/Code/Code_Function.h"

