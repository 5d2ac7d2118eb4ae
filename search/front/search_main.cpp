#include "search/front/search_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>
#include <optional>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/no_follow_path.h"
#include "search/front/abandoned_files.h"
#include "search/front/catalog_globals.h"
#include "search/front/catalog_items.h"
#include "search/front/folder_budget.h"
#include "search/front/key_value_file.h"
#include "search/front/page_assembly.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/tagging_lock.h"

namespace orlix {

namespace {

constexpr const char* kDefaultProgramName = "Skelda06.exe";
constexpr int kTaxonomyOp = 54;

// Placeholders of the header template that the page furniture fills; a page
// without its operation empties them.
constexpr const char* kPagePlaceholders[] = {
    "DOCURL",        "CSSFILE",       "SHOW_ASR",        "BANNER",     "TABS_NAV",  "HISTORY_AND_SHOPPINGCART",
    "HISTORY",       "SEARCH_COLUMN", "SHOPPINGCARTBOX", "PREFSBLOCK", "VISOPSBAR", "GROUPBOX",
    "SEARCHMODEBOX", "NAVARROWS",     "VIEWOPSBAR"};

// An unbuffered stream over a C stream, so that what operations write
// through std::ostream and what the page buffer writes through the FILE
// keep their order. Flushing it (std::endl ends most lines of a page) does
// not flush the FILE: the page leaves in the FILE's large blocks, not in a
// write call a line.
class FileStreamBuf : public std::streambuf {
 public:
  explicit FileStreamBuf(FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file_));
  }
  int sync() override { return std::ferror(file_) == 0 ? 0 : -1; }

 private:
  FILE* file_;
};

// std::cout, which most page printers write to, over the program's standard
// output through a FileStreamBuf for the request: the same FILE (so the
// order of everything written stays), without a write call at every
// std::endl. Other streams than the standard output are left alone.
class StandardOutputRedirect {
 public:
  StandardOutputRedirect(FILE* out, std::streambuf* buffer)
      : previous_(out == stdout ? std::cout.rdbuf(buffer) : nullptr) {}
  StandardOutputRedirect(const StandardOutputRedirect&) = delete;
  StandardOutputRedirect& operator=(const StandardOutputRedirect&) = delete;
  ~StandardOutputRedirect() {
    if (previous_ != nullptr) std::cout.rdbuf(previous_);
  }

 private:
  std::streambuf* previous_;
};

// Ends the request's singletons on every way out: the page buffer, then the
// session (whose variables reach their file when they changed) with its
// request input.
struct RequestScope {
  ~RequestScope() {
    PageBuffer::release();
    SearchSession::destroy();
    SearchSession::saveOnlyAtEnd(false);
    CgiRequest::release();
  }
};

void writeText(FILE* file, const std::string& text) { std::fwrite(text.data(), 1, text.size(), file); }

// The program's standard output leaves in 32 KB blocks (a page of results
// is about 100 KB with its links) instead of a write call a line: the page
// head leaves when the header is complete (PageBuffer::flush), the rest a
// block at a time and at the end. A larger buffer would save a few write
// calls but cost a first-touch page fault for every 4 KB it fills, which
// costs more than a write. Only before the first byte, and once: the buffer
// lives as long as the process.
void bufferStandardOutput(FILE* out) {
  static char buffer[size_t{1} << 15];
  static bool buffered = false;
  if (out != stdout || buffered) return;
  buffered = std::setvbuf(out, buffer, _IOFBF, sizeof buffer) == 0;
}

// The program's file name: the part of the start path after its last "/" or
// "\".
std::string programFileName(const char* path) {
  const std::string text = path == nullptr ? std::string() : std::string(path);
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// How the request uses the list it names: as its operation does, and at
// least beside its answer when it tags (the page of the list, or items
// shown from it).
ListUse requestListUse(const OpEntry& entry, bool tags) {
  const ListUse use = entry.listUse == nullptr ? ListUse::kNone : entry.listUse();
  return tags && use < ListUse::kBeside ? ListUse::kBeside : use;
}

// Serves the request; `budgeted` gets the folders to keep within their
// budgets once the answer is out, when the request came that far.
int serveRequest(int argc, const char* const* argv, const SearchProgram& program, FILE* out, FILE* err,
                 std::optional<BudgetedFolders>& budgeted) {
  bufferStandardOutput(out);
  FileStreamBuf pageBuf(out);
  const StandardOutputRedirect redirect(out, &pageBuf);
  resetProgramGlobals();
  displaySettings = DisplaySettings();
  requestParams = RequestParams();

  // 1. The path the program was started under.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    writeText(err, std::string("\n\nUsage: ") + kDefaultProgramName + " \n");
    return 1;
  }

  // 2-3. Configuration: a name keeps the first value read.
  KeyValueFile config;
  config.mergeFile("vars.txt");
  config.mergeFile("buttons.txt");
  config.mergeFile("buttons-def.txt");
  readDisplaySettings(config);

  // 4-5. Environment record and program name.
  std::unique_ptr<WebEnv> env = std::make_unique<WebEnv>();
  loadCatalogDescriptor(*env);
  programName = programFileName(argv[0]);

  // 6. Everything after this follows the content-type header.
  writeText(out, contentTypeHeader);

  RequestScope scope;
  // 7-9. Session.
  const std::string sessionDir = config.getValue("SESSION_DIR");
  if (sessionDir.empty()) {
    writeText(out, barePageHead + "<h3>No session directory specified. Check config file for SESSION_DIR= entry</h3>" +
                       barePageTail);
    std::fflush(out);
    return 1;
  }
  // A request refused for the size of its upload is answered before it
  // starts or resumes a session.
  if (const std::string& refusal = CgiRequest::instance()->refusal(); !refusal.empty()) {
    writeText(out, barePageHead + "<h3>" + htmlEscape(refusal) + "</h3>" + barePageTail);
    std::fflush(out);
    return 1;
  }
  // Made and reached without following a link (as every folder the program
  // writes), so that a folder replaced by one does not take visitors' files
  // elsewhere.
  makeFoldersNoFollow(sessionDir);
  // One request a process: the session file is written once, at the end.
  SearchSession::saveOnlyAtEnd(true);
  // A request that names no kept session makes one only while the session
  // folder has room for it: a flood then never takes it past its budget.
  const BudgetedFolders folders{catalogT.listsDir, catalogT.historyDir, sessionDir};
  SearchSession* session =
      SearchSession::create(sessionDir.c_str(), programName, [&folders] { return takeSessionRoom(folders); });
  if (session != nullptr && session->busy()) {
    writeText(out, barePageHead + "<h3>This session is busy with another request. Please try again in a moment.</h3>" +
                       barePageTail);
    std::fflush(out);
    return 1;
  }
  // A session used before a trim took what it names may name a number
  // that another visitor's result holds by now.
  if (session != nullptr && !session->isNew() && sessionMayNameTrimmedFiles(folders, session->lastUsed())) {
    session->forgetListAndHistory();
  }
  // What requests killed outright left behind.
  sweepAbandonedFilesNowAndThen(sessionDir, WorkFolder::kSessions, std::time(nullptr));
  sweepAbandonedFilesNowAndThen(CgiRequest::kUploadDir, WorkFolder::kUploads, std::time(nullptr));

  // 10. Only a web server's request has a method.
  if (requestProtocol() == "shell") {
    writeText(err, std::string("\n\n") + argv[0] + " is a web server application" +
                       " and must be used through a web browser" + "\n\n");
    std::fflush(out);
    return 1;
  }

  // 11. Request parameters. The session's list before the request takes
  // its LIST: what a LIST naming another session's list leaves.
  const int rememberedList =
      session != nullptr && !session->busy() ? getSessionInt(*session, "LIST", kNoListNumber) : kNoListNumber;
  readRequestParameters();
  env->listNumber = requestParams.LIST;
  env->historyNumber = requestParams.HIS;

  // A tagging request killed between its writes left a tag's list and its
  // items' label files disagreeing: the change is finished before anything
  // is read. Only this program's own catalog is ever tagged.
  const SearchCatalog ownCatalog;
  finishLeftTaggingChange(ownCatalog.root + ownCatalog.dbDir);

  // 12-15. The catalogs shown and searched, the history line, the catalog's
  // size and the relevance marks, which name items of the catalog shown.
  selectCatalogs();
  if (requestParams.HIS > 0) loadHistoryLine(*env, catalogT.historyDir.c_str());
  // The operation is known before the request's LIST is checked: what a
  // list no longer kept means to the request depends on what it does with
  // it. The rewrites follow the catalog selection, which may clear TA and
  // COMB.
  applyRequestRewrites();
  const OpEntry& entry = findOperation(program, requestParams.OP, requestParams.M);
  const bool tags = requestParams.TA != 0 && requestParams.R == 0 && program.tagging != nullptr;
  const ListUse listUse = requestListUse(entry, tags);
  // Only a list this session made is read, paged, edited, combined, exported
  // or tagged by any operation: each takes the request's LIST from here on.
  env->listNumber = keepListOfThisSession(*env, catalogT.listsDir, rememberedList, listUse);
  // The session's list stays while the session is used.
  markListInUse(catalogT.listsDir, requestParams.LIST);
  // Now that what this request names is marked, the folders may be kept to
  // their budgets: once the answer is out, so that no visitor waits for it.
  budgeted = folders;
  lastItemId = readLastItemId(catalogT);
  if (requestParams.RF > 0) {
    for (const std::string& id : readRelevanceMarks(lastShownItemId())) {
      holdMissingItemSentence(id, "its mark was left out");
    }
  }

  // 16-17. Page header.
  PageBuffer* page = PageBuffer::instance();
  page->setOutput(out);
  page->loadHtmlTemplate(config.getValue("HEADER_HTML_TEMPLATE").c_str());
  if (!page->loaded()) {
    // The template's page head is missing: the error goes out in a page of
    // its own.
    writeText(out, barePageHead);
    page->flush(out);
    writeText(out, barePageTail);
    std::fflush(out);
    return 1;
  }
  if (program.banner != nullptr) program.banner(*env);
  if (session != nullptr && !session->kept()) page->holdMessage(kUnkeptSessionMessage);

  // 18-20. The operation of the request, its code rewritten above.
  if (session != nullptr) setSessionInt(*session, "OP", requestParams.OP, true);

  std::ostream pageStream(&pageBuf);
  OpContext context{*env, pageStream};

  // A request whose LIST was refused (another session's list, or one no
  // longer kept) tags nothing and runs no operation on a list: the
  // session's own list is not what it named.
  const bool listRefused = requestListRefused();
  const bool refused = listRefused && !runsWithoutRefusedList(listUse);

  // 21. Tagging. Its report goes out right after the page head, inside the
  // body: written now it would precede the head's <!DOCTYPE>.
  if (tags && !listRefused) {
    std::ostringstream report;
    OpContext taggingContext{*env, report};
    program.tagging(taggingContext);
    page->holdMessage(report.str());
  }

  // 22. The operation.
  if (refused) {
    // The page is its head with the word held for it (step 23), no more.
  } else if (entry.handler != nullptr) {
    entry.handler(context);
  } else {
    writeBarePage(out);
  }
  pageStream.flush();

  // 23. Footer; the taxonomy fragment has none and drops the buffered header.
  // An operation that wrote nothing (a label without a list, no keyword
  // match) left the head unwritten: it goes out first, with the tab bar, so
  // that every answer is a whole page.
  if (requestParams.OP != kTaxonomyOp) {
    if (page->loaded()) assemblePage(*env, 0, 0, 0);
    page->loadHtmlTemplate(config.getValue("FOOTER_HTML_TEMPLATE").c_str());
    page->flush(out);
  }

  // 24. The scope ends the page buffer and the session.
  std::fflush(out);
  return 0;
}

}  // namespace

const OpEntry& findOperation(const SearchProgram& program, int op, int m) {
  if (op == 2 && m != 0) return program.otherwise;
  for (const OpEntry& entry : program.operations) {
    if (entry.op == op) return entry;
  }
  return program.otherwise;
}

void applyRequestRewrites() {
  RequestParams& p = requestParams;
  if (p.OP == 47 && p.TEXT.size() > 2 && p.TEXT.compare(0, 2, "I:") == 0) p.OP = 52;
  if (p.SELOP == buttonLabels[kButtonFindSimilar]) {
    p.OP = 30;
  } else if (p.SELOP == buttonLabels[kButtonAllPositive]) {
    p.ED = 22;
  } else if (p.SELOP == buttonLabels[kButtonAllNegative]) {
    p.ED = 23;
  } else if (p.SELOP == buttonLabels[kButtonAllIgnore]) {
    p.ED = 24;
  } else if (p.SELOP == buttonLabels[kButtonTagSelected]) {
    p.ED = 20;
  } else if (p.SELOP == buttonLabels[kButtonTagPage]) {
    p.ED = 21;
  }
  // A form holding a tag box beside other buttons (the selection form)
  // sends the box and TA with every one of them: a request sent by a button
  // tags only when that button is a tagging one.
  if (!p.SELOP.empty() && p.SELOP != buttonLabels[kButtonTagSelected] && p.SELOP != buttonLabels[kButtonTagPage]) {
    p.TA = 0;
  }
}

void writeBarePage(FILE* out) {
  if (requestParams.OP == kTaxonomyOp) return;
  PageBuffer* page = PageBuffer::instance();
  for (const char* name : kPagePlaceholders) page->fillPlaceholder(name, "");
  page->flush(out);
}

void endAnswer(FILE* out) {
  std::fflush(out);
  if (out != stdout) return;
  // The web server ends the response when the program's standard output
  // closes, and then asks it to stop (lighttpd sends SIGTERM once): what
  // follows is bounded and safe to cut anyway, so it is let finish.
  std::signal(SIGTERM, SIG_IGN);
  const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nothing < 0) {
    ::close(STDOUT_FILENO);
    return;
  }
  ::dup2(nothing, STDOUT_FILENO);
  ::close(nothing);
}

int runSearchProgram(int argc, const char* const* argv, const SearchProgram& program, FILE* out, FILE* err) {
  std::optional<BudgetedFolders> budgeted;
  int status = 1;
  try {
    status = serveRequest(argc, argv, program, out, err, budgeted);
  } catch (const std::bad_alloc&) {
    writeText(err, "Skelda06: out of memory\n");
    std::fflush(out);
    return 1;
  }
  // The session is written and the page is whole: the visitor has the
  // answer before the folders are trimmed, and the trim sees this request's
  // session as written.
  if (budgeted) {
    endAnswer(out);
    keepFoldersWithinBudget(*budgeted, programFolderBudgets());
  }
  return status;
}

}  // namespace orlix
