/*
 * Turns a Boolean query's example ids into the tables that the visual search takes. An AND whose
 * other side only excludes items gets its starting list here as well: the whole catalog without
 * the examples.
 */
#include "search/engine/visual_atom.h"

#include "search/engine/visual_search.h"

namespace orlix {

IdTable idTableOf(const std::vector<int>& ids) {
  IdTable table(static_cast<int>(ids.size()), 0, 1);
  for (size_t i = 0; i < ids.size(); ++i) table.setIdAt(static_cast<int>(i), ids[i]);
  return table;
}

DistTable everyItemBut(const std::vector<int>& examples) {
  // A negative lastItemId means there are no ids to list. A table whose length differs from the
  // one requested is dropped, as the loop writes every index up to lastItemId.
  if (lastItemId < 0) return DistTable();
  DistTable all(lastItemId + 1);
  if (all.length() != lastItemId + 1) return DistTable();
  for (int id = 0; id <= lastItemId; ++id) all.setEntry(id, id, 0.0f);
  if (!examples.empty()) all.removeIdsOf(idTableOf(examples));
  return all;
}

int searchVisualAtom(std::string& description, WebEnv& env, const SearchCatalog& catalog,
                     const std::vector<int>& positive, const std::vector<int>& negative, DistTable& result) {
  description.clear();
  result = DistTable();
  if (positive.empty() && negative.empty()) return 0;
  return searchVisualExamples(description, env, catalog, idTableOf(positive), idTableOf(negative), result);
}

}  // namespace orlix
