// Page furniture of the search program's header: the banner hook that fills
// the head placeholders of the header template ({DOCURL}, {CSSFILE},
// {SHOW_ASR}, {BANNER}) once per request, the navigation tab bar placed into
// {TABS_NAV}, and the title and tab strip above a grid of results (with the
// page navigation and the page tagging controls). Write text only; read the
// request's globals. Single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// Writes the tab bar; returns out.
std::ostream& printTabBar(const WebEnv& env, std::ostream& out);

// Fills {DOCURL}, {CSSFILE}, {SHOW_ASR} and {BANNER} of the loaded header
// template (the entry calls it right after loading the template).
void printBanner(WebEnv& env);

// The results title and header tab strip; itemCount is the length of the
// whole result list on show, handed to the page navigation.
std::ostream& printResultsHeaderTabs(std::ostream& out, const WebEnv& env, int itemCount);

}  // namespace orlix
