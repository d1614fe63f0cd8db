// The tree view of the GUI toolkit layer: nodes with a text, a data value and a picture of the
// view's image list, added at the root or under a node, renamed, emptied or cleared, expanded and
// collapsed, sorted by text or by the owner's comparison; OnChange reports the node the user
// selected, OnExpanded and OnCollapsed a node opened or closed by the user or by code.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TImageList;
class TTreeView;

class TTreeNode {
public:
  const std::string &Text() const { return text_; }
  void SetText(const std::string &text);
  intptr_t Data() const { return data_; }
  void SetData(intptr_t data) { data_ = data; }
  // The picture of the view's image list shown beside the node (-1 none), normal and selected.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  int SelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int index);
  // Steps into the tree from the root: 0 for a root node.
  int Level() const { return parent_ ? parent_->Level() + 1 : 0; }
  TTreeNode *Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode *Item(int i) const { return children_[static_cast<size_t>(i)]; }
  bool HasChildren() const { return !children_.empty(); }
  bool Expanded() const;
  // Opens (with recurse, every node below too) or closes the node; the events run.
  void Expand(bool recurse = false);
  void Collapse();
  QTreeWidgetItem *QtItem() const { return item_; }

private:
  friend class TTreeView;
  void ShowPicture();
  TTreeView *view_ = nullptr;
  std::string text_;
  intptr_t data_ = 0;
  int imageIndex_ = -1, selectedIndex_ = -1;
  TTreeNode *parent_ = nullptr;
  std::vector<TTreeNode *> children_;
  QTreeWidgetItem *item_ = nullptr;
};

using TTVChangedEvent = std::function<void(TObject *sender, TTreeNode *node)>;
using TTVExpandedEvent = std::function<void(TObject *sender, TTreeNode *node)>;
// Below 0: a before b; 0: equal (kept in their order); above 0: b before a.
using TTVCompareEvent = std::function<int(TObject *sender, TTreeNode *a, TTreeNode *b)>;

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
  // The root nodes in order.
  std::vector<TTreeNode *> Roots() const;
  // Frees the node's children and theirs (the node stays); the selection inside goes, silently.
  void DeleteChildren(TTreeNode *node);
  // Frees the node with its children.
  void Delete(TTreeNode *node);
  // Frees every node.
  void Clear();
  // The pictures of the nodes' image indexes; not owned.
  TImageList *Images() const { return images_; }
  void SetImages(TImageList *images);
  // Lines and buttons before the root nodes (on by default).
  void SetShowRoot(bool on);
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void FullExpand();
  TTreeNode *Selected() const { return selected_; }
  // Selects from code (OnChange runs, as it does for the user's selection) and scrolls the
  // node into view.
  void SetSelected(TTreeNode *node);
  // Sorts every level, stably: by OnCompare when set, else by text (byte order). Expanded nodes
  // stay expanded and the selection stays.
  void AlphaSort();
  // The node a Qt item shows (null for none).
  TTreeNode *NodeOf(const QTreeWidgetItem *item) const;
  int Indent() const;
  void SetIndent(int pixels);
  // The node's row in the view's coordinates (empty when hidden).
  TRect NodeRect(const TTreeNode *node) const;
  QTreeWidget *Tree() const { return tree_; }

  TTVChangedEvent OnChange;
  TTVExpandedEvent OnExpanded;
  TTVExpandedEvent OnCollapsed;
  TTVCompareEvent OnCompare;

protected:
  void Resize() override;

private:
  friend class TTreeNode;
  TTreeNode *Add(TTreeNode *parent, const std::string &text, intptr_t data);
  void Forget(TTreeNode *node); // drops node and its children from nodes_
  void SortLevel(TTreeNode *parent);
  struct IconCache; // one icon per pair of pictures, made on first use
  QTreeWidget *tree_;
  std::unique_ptr<IconCache> icons_;
  TImageList *images_ = nullptr;
  bool readOnly_ = false;
  std::vector<std::unique_ptr<TTreeNode>> nodes_;
  TTreeNode *selected_ = nullptr;
};
