// Compiled against the decode layer alone, this include of a layer above it
// must fail: the build refuses an include that runs backwards.
#include "entries/command.h"
