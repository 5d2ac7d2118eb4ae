#include "search/engine/random_retrieval.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/byte_coding.h"
#include "search/engine/list_display.h"
#include "search/engine/results_page.h"
#include "search/engine/search_tables.h"
#include "search/front/icon_records.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/icon_table.h"
#include "tables/table_header.h"

namespace orlix {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The ids of the records at the given positions (read in ascending position
// order, 4 bytes each); a record that cannot be read leaves its slot -1.
std::vector<int> readIdsAt(const std::string& path, const std::vector<int64_t>& positions) {
  std::vector<int> ids(positions.size(), -1);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return ids;
  std::vector<size_t> order(positions.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return positions[a] < positions[b]; });
  int64_t lastPosition = -1;
  int lastId = -1;
  for (size_t k : order) {
    if (positions[k] != lastPosition) {
      lastPosition = positions[k];
      lastId = -1;
      unsigned char bytes[4];
      const int64_t offset = TableHeader::kRecordSize + lastPosition * IconTuple::kRecordSize;
      if (fseeko(file.get(), offset, SEEK_SET) == 0 && readBytes(file.get(), bytes, sizeof bytes)) {
        lastId = decodeInt32(bytes);
      }
    }
    ids[k] = lastId;
  }
  return ids;
}

}  // namespace

int64_t sampleSize(int count, int hitsPerPage, int64_t catalogSize, int u) {
  int64_t n = count == -1 ? 12 * static_cast<int64_t>(hitsPerPage) : count;
  if (n < 0) n = 0;
  if (u == 1 && n < catalogSize) return catalogSize;
  return n < catalogSize ? n : catalogSize;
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
  const std::string path = catalog.iconTablePath();
  const int64_t n = isRegularFile(path) ? iconTableCount(path) : -1;
  if (n < 1) {
    storeAndShowResults(env, std::cout);
    return;
  }
  const int64_t size = sampleSize(count, p.H, n, p.U);
  const bool shuffleAll = size >= n && p.U != 1;
  std::mt19937_64 generator(std::random_device{}());
  const std::vector<int64_t> positions = drawPositions(size, n, shuffleAll, generator);
  const std::vector<int> ids = readIdsAt(path, positions);

  // 10-11. The result list in drawing order, distance 0.
  DistTable list = makeDistTable(static_cast<int>(ids.size()), 1);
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
  int number = p.LIST;
  if (newListNumber(number, catalog.listsDir) >= 0) {
    env.listNumber = number;
    if (p.LIST != number) {
      p.LIST = number;
      if (session != nullptr) setSessionInt(*session, "LIST", number, true);
    }
    const std::string listPath = catalog.listsDir + std::to_string(number) + ".bdb";
    list.saveBinary(listPath.c_str(), "wb", 0);
  } else {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
  }

  // 14. Its first page.
  readResultIcons(catalog, env, list, 0, -1);
}

}  // namespace orlix
