// Out-of-line anchors of the exception classes (the classes themselves are
// header-only; this unit keeps the library non-empty at every level).
#include "XoQuzErrors.h"

namespace quz {}  // namespace quz
