#include "search/engine/saved_lists.h"

#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

std::ostream& printNameForm(std::ostream& out, const WebEnv& env, const char* operation, const char* modeName,
                            const char* caption) {
  const RequestParams& p = requestParams;
  out << "<div class=\"searchBar\">"
      << "<form class=\"searchBar\" method=\"post\" ACTION=\"" << selfLinkAttr(env) << "&LIST=" << p.LIST
      << "&HIS=" << p.HIS << operation << p.SEL << modeName << 1 << "&R=" << linkR << "&T=" << p.T << "\">" << caption
      << "<input type=\"text\" name=\"TEXT\" size=\"36\">&nbsp;"
      << "<input type=\"submit\" value=\"Save\">"
      << "</form></div>";
  return out;
}

}  // namespace

std::ostream& printSaveListForm(std::ostream& out, const WebEnv& env) {
  return printNameForm(out, env, "&OP=32&X=1&SEL=", "&LM=", "&nbsp;&nbsp;Name:&nbsp;");
}

std::ostream& printFinalizeForm(std::ostream& out, const WebEnv& env) {
  return printNameForm(out, env, "&OP=43&X=1&SEL=", "&QM=",
                       "&nbsp;&nbsp;Name&nbsp;(e.g.,&nbsp;\"Run-0/Run-0-125.tdb\"):&nbsp;&nbsp;");
}

}  // namespace orlix
