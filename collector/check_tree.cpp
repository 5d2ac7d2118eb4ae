/*
 * Builds the check box tree and gives the shared check rule access to its nodes; each item is
 * owned by its parent's list, or by the roots, and its link back to the parent owns nothing.
 */
#include "collector/check_tree.h"

#include <algorithm>

namespace orlix {

namespace {

struct ItemOps {
  CheckTreeItem* parent(CheckTreeItem* n) const { return n->parent; }
  int childCount(CheckTreeItem* n) const { return static_cast<int>(n->children.size()); }
  CheckTreeItem* child(CheckTreeItem* n, int i) const { return n->children[static_cast<size_t>(i)].get(); }
  bool checked(CheckTreeItem* n) const { return n->checked; }
  void setChecked(CheckTreeItem* n, bool state) const { n->checked = state; }
};

int countItems(const std::vector<std::unique_ptr<CheckTreeItem>>& items) {
  int n = 0;
  for (const auto& item : items) n += 1 + countItems(item->children);
  return n;
}

}  // namespace

CheckTreeItem* CheckTree::add(CheckTreeItem* parent, const std::string& text, bool checked, bool sorted) {
  auto& list = parent != nullptr ? parent->children : roots;
  auto item = std::make_unique<CheckTreeItem>();
  item->text = text;
  item->checked = checked;
  item->parent = parent;
  // Taken before the move empties item; it stays valid when the list grows, since only the owning
  // pointers move.
  CheckTreeItem* added = item.get();
  auto at = list.end();
  if (sorted) {
    // The siblings must already be in order. Equal texts keep their order of adding: "b" into a,
    // b, c lands at index 2.
    at = std::upper_bound(list.begin(), list.end(), text,
                          [](const std::string& t, const std::unique_ptr<CheckTreeItem>& i) { return t < i->text; });
  }
  list.insert(at, std::move(item));
  return added;
}

int CheckTree::itemCount() const { return countItems(roots); }

void onTreeCheckClick(CheckTreeItem* item) {
  // An unchecked item passes true, so its whole subtree becomes checked.
  if (item != nullptr) applyCheckRule(item, !item->checked, ItemOps{});
}

}  // namespace orlix
