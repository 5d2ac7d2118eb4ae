// The entry of the search program: builds the request state in a fixed order
// (configuration, settings, catalog descriptor, session and request
// parameters, relevance marks, catalog selection, page header), runs the one
// operation that OP names through the operation table, appends the footer
// template and ends. One request per process; the request input comes from
// the CGI environment and standard input. Not thread-safe.
#pragma once

#include <cstdio>
#include <ostream>
#include <span>

#include "search/front/result_lists.h"
#include "search/front/web_env.h"

namespace orlix {

// What an operation works with; the selected catalogs, the request
// parameters and the settings are the process-wide values of
// catalog_globals.h and request_params.h.
struct OpContext {
  WebEnv& env;
  // The page after its header: what an operation writes goes out at once.
  std::ostream& page;
};

using OpHandler = void (*)(OpContext& context);

// One line of the operation table. An operation without a handler answers
// with the header and footer templates alone.
struct OpEntry {
  int op;
  const char* operation;
  OpHandler handler;
  // How the operation, as this request asks for it, uses the request's
  // list; null when it never reads it (ListUse::kNone). A request that
  // works on the list (ListUse::kWorksOn and above) and names another
  // session's list is not run: only the page's word that the list is not
  // the session's is shown. One that never reads it says nothing of a list
  // no longer kept.
  ListUse (*listUse)() = nullptr;
};

struct SearchProgram {
  // The operations by request code.
  std::span<const OpEntry> operations;
  // Every code the table does not hold, and code 2 with M not 0.
  OpEntry otherwise{-1, "", nullptr};
  // Fills the head placeholders of the header template ({DOCURL}, {CSSFILE},
  // {SHOW_ASR}, {BANNER}) before the operation runs.
  void (*banner)(WebEnv& env) = nullptr;
  // The tagging step of a request with TA not 0 (after the button
  // rewrites) and R 0.
  void (*tagging)(OpContext& context) = nullptr;
};

// The table line of the request code: M not 0 turns code 2 into the
// fallback line too.
const OpEntry& findOperation(const SearchProgram& program, int op, int m);

// OP, ED and TA after the text and button rewrites: OP 47 with a TEXT of
// more than 2 characters beginning "I:" becomes 52; a SELOP equal to a
// button label sets OP 30 or ED 20 to 24; a SELOP other than "Tag Selected"
// and "Tag Page" sets TA 0, so that no other button tags. Changes
// requestParams.
void applyRequestRewrites();

// The page of an operation that is not built yet: the header template with
// its placeholders emptied; nothing for OP 54, which has no page frame.
void writeBarePage(FILE* out);

// Ends the answer: flushes `out`, and when it is the standard output
// replaces that by /dev/null, so that the web server has the whole answer
// while the program goes on (SIGTERM, which the server then sends, is
// ignored from here on). Other streams stay open.
void endAnswer(FILE* out);

// Serves one request: argv[0] is the path the program was started under;
// the page goes to `out`, the start-up complaints to `err`. Returns the exit
// status: 0 after a page, 1 on the early ends (no argument, no SESSION_DIR,
// no web server, no header template). The folders' budgets are kept after
// the answer has ended (endAnswer).
int runSearchProgram(int argc, const char* const* argv, const SearchProgram& program, FILE* out, FILE* err);

}  // namespace orlix
