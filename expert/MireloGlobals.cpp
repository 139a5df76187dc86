// The version lives in the header; this unit only keeps the package's unit
// list complete.
#include "MireloGlobals.h"
