// Scenario scripts for the stand-in: a few lines that, once the packages are
// loaded, drive the windows by names only (forms owned by the application,
// components owned by them) with real key and mouse input, and write PNG
// pictures of forms, of pop-up menus and of modal dialogs. quzide runs them
// with --script (tools/screenshots.sh); the grammar is in docs/idehost.md.
//
// The runner knows names and the class library's kinds (forms, actions,
// list boxes, pop-up menus), never a package's internals. While a script
// runs it owns the class library's pop-up and modal hooks and the
// application's exception handler; at the end it clears the hooks (the class
// library cannot hand out the ones set before) and puts the handler back. A
// menu or dialog that comes without a picture asked for is closed at once, a
// dialog with Cancel, since nobody is there to answer it.
#pragma once

#include <string>

namespace quz::idehost {

class TStandInIde;

// Runs the script file at `path` on `ide`, line by line. Raises
// Exception("<path>:<line>: <what>") at the first line that fails: a name
// that is not there, a bad argument, an exception that reached an event
// handler while the line ran, a picture that could not be written. Pictures
// asked for with on-popup or on-modal that no menu or dialog took by the end
// make the script fail too.
void RunScript(TStandInIde& ide, const std::string& path);

// The same on script text; `source` names it in messages.
void RunScriptText(TStandInIde& ide, const std::string& text, const std::string& source);

}  // namespace quz::idehost
