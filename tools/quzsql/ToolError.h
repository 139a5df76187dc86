// The two error classes of quzsql beyond the driver's own texts: a command
// line or input that cannot be used (nothing has been done), and a failure of
// the work itself (a file, a library, a driver call). Both carry the message
// the user sees; the exit codes are main's.
#pragma once

#include "Exception.h"

namespace quz::sql {

class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

class EToolError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace quz::sql
