#include "search/engine/visual_atom.h"

namespace orlix {

int searchVisualAtom(std::string& description, WebEnv& /*env*/, const SearchCatalog& /*catalog*/,
                     const std::vector<int>& positive, const std::vector<int>& negative, DistTable& result) {
  description.clear();
  result = DistTable();
  if (positive.empty() && negative.empty()) return 0;
  ConsoleLog << "Visual search is not available: " << positive.size() + negative.size()
             << " example(s) left out" << std::endl;
  return 0;
}

}  // namespace orlix
