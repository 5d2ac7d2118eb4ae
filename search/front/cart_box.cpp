/*
 * Writes one link per cart command, all sharing a query prefix built once before the loop.
 */
#include "search/front/cart_box.h"

#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"

namespace orlix {

std::ostream& printCartBox(const WebEnv& env, std::ostream& out) {
  struct Command {
    const char* text;
    int lm;
    bool keepT;  // Clear keeps a sub-catalog's view; the others show the catalog itself
  };
  // The lm numbers are the values sent, not the display order: View stands first but sends 2.
  static constexpr Command kCommands[] = {
      {"View", 2, false}, {"Save", 1, false}, {"Aggregate", 3, false}, {"Clear", 4, true}};
  const RequestParams& p = requestParams;
  // The prefix stops at an open "LM=", so the loop must write the number next: Save continues it
  // as "LM=1&R=...".
  const std::string base = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
                           "&OP=51&LM=";
  out << "<div class=\"cart\">Saved&nbsp;Results:&nbsp;&nbsp;";
  bool first = true;
  for (const Command& command : kCommands) {
    if (!first) out << "&nbsp;|&nbsp;";
    first = false;
    out << "<a href=\"" << base << command.lm << "&R=" << linkR << "&T=" << (command.keepT ? p.T : 0)
        << "&TEXT=" << urlArg(p.TEXT) << "\">" << command.text << "</a>";
  }
  out << "</div>";
  return out;
}

}  // namespace orlix
