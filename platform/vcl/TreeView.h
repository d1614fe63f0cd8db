// The tree view of the GUI toolkit layer: nodes with a text and a data value, added at the
// root or under a node; OnChange reports the node the user selected.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class TTreeNode {
public:
  const std::string &Text() const { return text_; }
  intptr_t Data() const { return data_; }
  TTreeNode *Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode *Item(int i) const { return children_[static_cast<size_t>(i)]; }
  QTreeWidgetItem *QtItem() const { return item_; }

private:
  friend class TTreeView;
  std::string text_;
  intptr_t data_ = 0;
  TTreeNode *parent_ = nullptr;
  std::vector<TTreeNode *> children_;
  QTreeWidgetItem *item_ = nullptr;
};

using TTVChangedEvent = std::function<void(TObject *sender, TTreeNode *node)>;

class TTreeView : public TWinControl {
public:
  explicit TTreeView(TComponent *owner);
  ~TTreeView() override;
  // A node after the last root node.
  TTreeNode *AddRoot(const std::string &text, intptr_t data);
  // A node after the last child of parent.
  TTreeNode *AddChild(TTreeNode *parent, const std::string &text, intptr_t data);
  int Count() const { return static_cast<int>(nodes_.size()); }
  TTreeNode *Node(int i) const { return nodes_[static_cast<size_t>(i)].get(); } // in order of adding
  void FullExpand();
  TTreeNode *Selected() const { return selected_; }
  // Selects from code (OnChange runs, as it does for the user's selection).
  void SetSelected(TTreeNode *node);
  int Indent() const;
  void SetIndent(int pixels);
  // The node's row in the view's coordinates (empty when hidden).
  TRect NodeRect(const TTreeNode *node) const;
  QTreeWidget *Tree() const { return tree_; }

  TTVChangedEvent OnChange;

protected:
  void Resize() override;

private:
  TTreeNode *Add(TTreeNode *parent, const std::string &text, intptr_t data);
  QTreeWidget *tree_;
  std::vector<std::unique_ptr<TTreeNode>> nodes_;
  TTreeNode *selected_ = nullptr;
};
