#include "search/engine/random_retrieval.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "search/engine/list_display.h"
#include "search/engine/list_files.h"
#include "search/engine/results_page.h"
#include "search/engine/search_tables.h"
#include "search/front/icon_records.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/icon_table.h"

namespace orlix {

namespace {

// The ids of the records at the given positions (read in ascending position
// order, 4 bytes each); a record that cannot be read leaves its slot -1.
std::vector<int> readIdsAt(const IconTableFile& table, const std::vector<int64_t>& positions) {
  std::vector<int> ids(positions.size(), -1);
  std::vector<size_t> order(positions.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return positions[a] < positions[b]; });
  int64_t lastPosition = -1;
  int lastId = -1;
  for (size_t k : order) {
    if (positions[k] != lastPosition) {
      lastPosition = positions[k];
      lastId = table.idAt(lastPosition);
    }
    ids[k] = lastId;
  }
  return ids;
}

}  // namespace

SamplePlan planSample(int count, int hitsPerPage, int64_t catalogSize, int u) {
  int64_t requested = count == -1 ? 12 * static_cast<int64_t>(hitsPerPage) : count;
  if (requested < 0) requested = 0;
  if (requested >= catalogSize) return {catalogSize, true};
  return {u == 1 ? catalogSize : requested, false};
}

std::vector<int64_t> drawPositions(int64_t size, int64_t n, bool shuffleAll, std::mt19937_64& generator) {
  std::vector<int64_t> positions;
  if (size <= 0 || n <= 0) return positions;
  if (shuffleAll) {
    positions.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) positions[static_cast<size_t>(i)] = i;
    std::shuffle(positions.begin(), positions.end(), generator);
    return positions;
  }
  std::uniform_int_distribution<int64_t> pick(0, n - 1);
  positions.resize(static_cast<size_t>(size));
  for (int64_t& position : positions) position = pick(generator);
  return positions;
}

void randomRetrieval(const SearchCatalog& catalog, WebEnv& env, int count) {
  RequestParams& p = requestParams;
  SearchSession* session = SearchSession::current();

  // 1-2. The history entry, with the values before this operation.
  const std::string link = selfLink(env) + "&OP=" + std::to_string(p.OP) + "&HIS=" + std::to_string(p.HIS) +
                           "&LIST=" + std::to_string(p.LIST) + "&COMB=" + std::to_string(p.COMB) +
                           "&AGGR=" + std::to_string(p.AGGR) + "&R=" + std::to_string(p.R) +
                           "&T=" + std::to_string(p.T) + textParam();
  p.HIS = addHistoryLink(env, link.c_str(), catalog.historyDir.c_str(), "Random Retrieval");
  if (session != nullptr) setSessionInt(*session, "HIS", p.HIS, false);
  // 3. A random page has no query terms.
  p.TERMS = " ";
  setSessionString("TERMS", " ", true);

  // 4. X = 1 shows the current list.
  if (p.X == 1) {
    displayResultList(env, catalogR, std::cout);
    return;
  }

  // 5-9. The sample: positions drawn from the header's count, only the drawn
  // records' ids read.
  const IconTableFile table(catalog.iconTablePath());
  const int64_t n = table.count();
  if (n < 1) {
    storeAndShowResults(env, std::cout);
    return;
  }
  const SamplePlan plan = planSample(count, p.H, n, p.U);
  std::mt19937_64 generator(std::random_device{}());
  const std::vector<int64_t> positions = drawPositions(plan.size, n, plan.shuffleAll, generator);
  const std::vector<int> ids = readIdsAt(table, positions);

  // 10-11. The result list in drawing order, distance 0.
  DistTable list(static_cast<int>(ids.size()), 1);
  int kept = 0;
  for (int id : ids) {
    if (id < 0) continue;
    list.setEntry(kept++, id, 0.0f);
  }
  list.header.length = kept;
  if (kept == 0) {
    storeAndShowResults(env, std::cout);
    return;
  }

  // 12-13. A new list number, claimed, and the list stored under it.
  if (const int number = claimNewList(catalog, env); number >= 0) {
    writeResultList(list, catalog.listsDir, number);
  } else {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
  }

  // 14. Its first page.
  readResultIcons(catalog, env, list, 0, -1);
}

}  // namespace orlix
