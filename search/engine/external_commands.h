// The outside commands the search program hands full-text search and
// question rewriting to, named by the settings ZEVOVODOVI, RFSEARCH and
// QASEARCH. A setting is a template with exactly two "%s": the query, then
// the output path. It is split into an argument vector by our own word
// splitter (blanks separate words, '...' and "..." group, the quotes go),
// each "%s" becomes part of one argument, and a "> %s" redirection of the
// output path is done by the runner: no shell ever reads the request's
// text. The child runs with a time-out and its output never reaches the
// page. The output file is a list number this request claimed, removed
// after reading. Single-threaded per call.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dist_table.h"

namespace orlix {

// The longest wait for one command.
constexpr int kCommandTimeoutMs = 30000;

// A template is usable when it holds exactly two "%s" and no other
// conversion ("%%" writes a percent sign).
bool isCommandTemplate(std::string_view commandTemplate);

// Words of a template: runs of characters other than blanks and tabs, where
// '...' and "..." keep blanks inside a word and are removed; nullopt for an
// unclosed quote.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view text);

struct CommandLine {
  std::vector<std::string> args;
  // Where standard output goes ("" for nowhere): the output path, when the
  // template redirects it with "> %s" (or ">%s").
  std::string outputFile;
  // The line as a reader would see it, for the console.
  std::string display;
};

// The template filled in: the first "%s" receives the query, the second the
// output path. nullopt when the template is not usable, names no program
// or names it with a conversion, or redirects to anything but the output
// path.
std::optional<CommandLine> buildCommandLine(std::string_view commandTemplate, std::string_view query,
                                            std::string_view outputPath);

// A work file of one request in listsDir for a command's output: the list
// number claimed (claim = its ".bdb" file) with `extension`, or, when every
// number is taken, a private name that no list number has (claim = the file
// itself), so that the search still runs and its result is shown unstored.
// The caller removes the file and the claim (removeWorkFile). "" when
// neither could be made.
std::string claimWorkFile(const std::string& listsDir, const std::string& extension, std::string& claim);

// Removes a file of claimWorkFile, or its claim; nothing for "".
void removeWorkFile(const std::string& path);

// Runs a full-text search command for the query, its excluded words
// written "-word" (markExcludedWords): claims a list number in
// listsDir for the output, runs the command for at most timeoutMs, reads the
// DistTable it left there (best match first) into `result` and removes the
// file. The console receives "Searching for: " with the quoted query and the
// command line, escaped. True when the command ran to its end, whether or
// not it found anything; false, with `result` empty, when the template is
// not usable, no number could be claimed, or the command could not run,
// was stopped or failed: then nothing was searched.
bool runTextSearchCommand(const std::string& commandTemplate, const std::string& query,
                          const std::string& listsDir, int timeoutMs, DistTable& result, std::ostream& console);

}  // namespace orlix
