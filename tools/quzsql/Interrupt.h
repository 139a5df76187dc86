// Ctrl-C and broken output for quzsql. SIGINT only raises a flag: the fetch
// loop stops reading rows and closes its cursor, the prompt clears its line,
// and the connection stays. SIGPIPE is ignored so that a closed pipe shows as
// a failed write, which the session reports and turns into exit status 1.
// Who looks at the flag and when is the session's and the prompt's business.
#pragma once

namespace quz::sql {

// Installs the handlers. Called again after connecting: the embedded engine
// puts a SIGINT handler of its own in place when it starts, which shuts the
// engine down (every later call then fails with "invalid database handle");
// ours replaces it.
void InstallInterruptHandler();

// True once Ctrl-C was pressed and not yet taken.
bool InterruptPending();
// Returns whether Ctrl-C was pressed, and clears it.
bool TakeInterrupt();

}  // namespace quz::sql
