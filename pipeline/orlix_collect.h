// The engine library's exports: the collection entry for a filled parameter
// record, the command-line entry that builds the record from an argument
// list, and the fixed parts of the library's interface (CZezivodiv,
// fnZezivodiv, nZezivodiv). A collection runs on the caller's thread; one
// record serves one run at a time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pipeline/orlix_parms.h"

namespace orlix {

// Runs one collection with the record; the number of files catalogued (the
// whole catalog's after an append), or -1 when the log cannot be created,
// the parameters fail validation or memory runs out.
ORLIX_EXPORT int orlix_collect(VOrlixParms& parms);
// For a program that ends right after its collections (the command line):
// the memory a run keeps for reuse is left for the program's end to return
// at once, instead of being handed back page by page when the run ends.
ORLIX_EXPORT void leaveKeptMemoryToProgramEnd();
// collectFromArgs.
ORLIX_EXPORT int orlix_collect(int argc, char** argv);
// The command line's run: orlix_collect while holding the catalog's run lock,
// the one Orsin's Start takes, so that a command-line run and any other run
// on the same catalog exclude each other. A catalog another run holds is
// refused (-1) with a message on `err` naming that run, and nothing is
// written; so is a search folder that is not there. Under the lock, what a
// run killed while changing the catalog left is finished or undone first
// (each note on `err`). `who` names this run to the one refused beside it.
ORLIX_EXPORT int collectHoldingCatalog(VOrlixParms& parms, const std::string& who, std::ostream& err);

// The last words of a command-line run and its exit status. stopSignal: the
// signal that asked the run to stop (0: none). A run the signal stopped says
// where its log is on `out`, then "Collection stopped by signal N" on `err`,
// and exits 128 + N; a signal that came once the new catalog was in place
// stopped nothing, and the run ends as a finished one: what it left out and
// where its log is, and 0 when it catalogued something.
ORLIX_EXPORT int endCommandLineRun(const VOrlixParms& parms, int result, int stopSignal,
                                   const std::string& logPath, std::ostream& out, std::ostream& err);

// Has no data and no behaviour; part of the library's interface.
class ORLIX_EXPORT CZezivodiv {
 public:
  CZezivodiv();
  CZezivodiv(const CZezivodiv&) = default;
  CZezivodiv& operator=(const CZezivodiv& other);
};

// Returns 42.
ORLIX_EXPORT int fnZezivodiv();
// Zero at load; nothing reads or writes it.
ORLIX_EXPORT extern int nZezivodiv;

// The extension texts of a command line, owned for the record that points
// at them.
struct CommandLineExtensions {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// The usage text of the command line, each line flushed.
void printUsage(std::ostream& out, const char* program);

// Fills a fresh record from the arguments: argv[1] is the catalog folder,
// argv[2] the image limit, argv[3] the icon and picture size index, then
// optionally the link switch, private flags, the folder searched ("./") and
// the extensions (jpg, gif, ppm). False, with a message on the error
// stream, when a number argument is not a whole number or a folder does
// not fit the record's 767-character fields.
ORLIX_EXPORT bool parmsFromArgs(int argc, const char* const* argv, VOrlixParms& parms,
                                CommandLineExtensions& extensions);

// With fewer than four arguments prints the usage and returns 0; otherwise
// runs a collection from them (collectHoldingCatalog) and returns its result
// (-1 for an argument the record cannot hold or a catalog in use).
int collectFromArgs(int argc, char** argv);

}  // namespace orlix
