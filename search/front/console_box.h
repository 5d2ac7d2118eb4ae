// The console of the results pages: the status lines the request gathered in
// ConsoleLog (what was searched for, how much was found), shown in a
// read-only text area when SHOW_CONSOLE is set. Single-threaded.
#pragma once

#include <ostream>

namespace orlix {

// Ends the console log (later messages of the request are not kept, so a
// second call shows the same text) and, when SHOW_CONSOLE is set, writes it
// inside "<div class=\"console\"><textarea ... readonly>". The log holds
// HTML text whose outside values were escaped on the way in; a
// "</textarea" in it is written so that it cannot end the area.
void printConsole(std::ostream& out);
// The same to standard output.
void printConsole();

}  // namespace orlix
