// CheckTree: a tree of texts with one check box each, the toolkit-free form
// of the dialog's taxonomy trees, and the check rule that keeps a subtree
// and its ancestors consistent. The rule is a template over the node type,
// so the dialog's own tree widgets follow the same code. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orlix {

struct CheckTreeItem {
  std::string text;
  bool checked = false;
  CheckTreeItem* parent = nullptr;
  std::vector<std::unique_ptr<CheckTreeItem>> children;
};

class CheckTree {
 public:
  // Appends a child (a root item for a null parent), or inserts it in
  // order of text when sorted is set; returns it.
  CheckTreeItem* add(CheckTreeItem* parent, const std::string& text, bool checked, bool sorted = false);
  void clear() { roots.clear(); }
  bool empty() const { return roots.empty(); }
  // Every item, depth first.
  int itemCount() const;

  std::vector<std::unique_ptr<CheckTreeItem>> roots;
};

// The check rule for a node whose box changes to newState: every descendant
// takes it; unchecking unchecks every ancestor; checking checks the parent
// when all its other children are checked, and so on upwards. The node's
// own box is set too. Ops gives parent(n), childCount(n), child(n, i),
// checked(n) and setChecked(n, state).
template <class Node, class Ops>
void applyCheckRule(Node* item, bool newState, const Ops& ops) {
  if (item == nullptr) return;
  struct Down {
    static void set(Node* node, bool state, const Ops& ops) {
      for (int i = 0; i < ops.childCount(node); ++i) {
        Node* child = ops.child(node, i);
        ops.setChecked(child, state);
        set(child, state, ops);
      }
    }
  };
  ops.setChecked(item, newState);
  Down::set(item, newState, ops);
  Node* node = item;
  for (Node* parent = ops.parent(node); parent != nullptr; node = parent, parent = ops.parent(node)) {
    if (!newState) {
      ops.setChecked(parent, false);
      continue;
    }
    bool allChecked = true;
    for (int i = 0; i < ops.childCount(parent) && allChecked; ++i) {
      Node* sibling = ops.child(parent, i);
      if (sibling != node && !ops.checked(sibling)) allChecked = false;
    }
    if (!allChecked) break;
    ops.setChecked(parent, true);
  }
}

// A click on an item's box: its state turns to the opposite, by the rule.
void onTreeCheckClick(CheckTreeItem* item);

}  // namespace orlix
