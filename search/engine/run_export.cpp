/*
 * Builds the text of a search run from a stored result list and writes it into the page.
 * exportSearchRun assembles the page first, so that its refusals land on one too, then checks the
 * list file and calls searchRunText. That function keeps only the ids found in the shots table and
 * returns an empty string when it has no item, which the caller turns into a message.
 */
#include "search/engine/run_export.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/file_system.h"
#include "search/engine/result_aggregation.h"
#include "search/front/page_assembly.h"
#include "search/front/request_params.h"
#include "tables/segment_table.h"
#include "tables/table_mgr.h"

namespace orlix {

std::string searchRunText(const std::string& listPath, const std::string& shotsPath, int queryNumber,
                          int* listRecordsRead) {
  if (listRecordsRead != nullptr) *listRecordsRead = 0;
  // The header names the list's class; its records are then read a few at
  // a time, only as many as the items still to print.
  TableMgr list(listPath.c_str(), 0, 1);
  if (!list.table) return std::string();
  const int total = list.table->header.length;
  std::ostringstream items;
  int printed = 0;
  for (int first = 0; first < total && printed < kRunItemLimit;) {
    // Asks for no more records than items are still missing. If 40 of the first 100 records are
    // shots, the next round reads 60 records from index 100.
    const int count = std::min(kRunItemLimit - printed, total - first);
    list.table->loadRange(listPath.c_str(), first, count, 1, 1);
    const int got = list.table->length();
    if (listRecordsRead != nullptr) *listRecordsRead += got;
    // Without this stop a read that yields nothing would leave first unchanged and the loop would
    // never end.
    if (got <= 0) break;
    first += got;
    SegmentTable shots;
    shots.seeklist(*list.table, shotsPath.c_str());
    for (int i = 0; i < shots.length(); ++i) {
      items << "    &ltitem seqNum=\"" << ++printed << "\" shotId=\"" << shots.idAt(i)
            << "\" elapsedTime=\"0.0\"/&gt\n";
    }
  }
  if (printed == 0) return std::string();
  char topic[16];
  // Pads to three digits, so 7 becomes 007; a negative number becomes 000, and 1234 keeps its four
  // digits.
  std::snprintf(topic, sizeof topic, "%03d", std::max(queryNumber, 0));
  return "&ltvideoSearchRunResult pType=\"M\" trType=\"B\" sysId=\"Qor\" priority=\"1\" desc=\"Qor run for "
         "TREC-2003 video retrieval track\"&gt<br>"
         "  &ltvideoSearchTopicResult tNum=\"" +
         std::string(topic) + "\"&gt<br>" + items.str() +
         "  &lt/videoSearchTopicResult&gt<br>"
         "&lt/videoSearchRunResult&gt<br>";
}

void exportSearchRun(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  assemblePage(env, 0, 0, 1);
  const std::string listPath = listFilePath(catalogT.listsDir, requestParams.LIST);
  // A request that exports nothing says why, rather than leave a bare page.
  FileStatus status;
  if (!statPath(listPath.c_str(), &status) || status.kind != FileKind::kRegular) {
    out << "<p class=\"fontNOK\">There is no list to export.</p>\n";
    return;
  }
  const std::string run = searchRunText(listPath, catalogT.shotTablePath(), requestParams.QRYNUM);
  if (run.empty()) {
    out << "<p class=\"fontNOK\">The list holds no shot of the catalog, so there is nothing to export.</p>\n";
    return;
  }
  out << "<table>" << "<td align=\"left\" valign=\"middle\"><pre>" << run << "</pre></td></table></td>";
  out.flush();
}

}  // namespace orlix
