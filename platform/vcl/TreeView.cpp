/*
 * Keeps a tree of nodes beside the items of a Qt tree widget and holds the two in step. nodes_
 * owns each node, while parents and children refer to each other by plain pointers; a node knows
 * its item, and the item carries the node's address in its user data. The user's actions arrive as
 * Qt signals, which update selected_ and call the handlers. Sorting and deleting block those
 * signals and must therefore correct selected_ themselves.
 */
#include "platform/vcl/TreeView.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/QtBridge.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

struct TTreeView::IconCache {
  // Keyed by the normal and the selected picture index, so nodes with the same pair share one
  // icon. The indexes mean something only for the current image list.
  std::map<std::pair<int, int>, QIcon> icons;
};

void TTreeNode::SetText(const std::string &text) {
  text_ = text;
  if (item_)
    item_->setText(0, ToQString(text));
}

void TTreeNode::SetImageIndex(int index) {
  imageIndex_ = index;
  ShowPicture();
}

void TTreeNode::SetSelectedIndex(int index) {
  selectedIndex_ = index;
  ShowPicture();
}

void TTreeNode::ShowPicture() {
  if (!item_ || !view_)
    return;
  const TImageList *images = view_->images_;
  const QImage *normal = images ? images->Picture(imageIndex_) : nullptr;
  if (!normal) {
    item_->setIcon(0, QIcon());
    return;
  }
  auto &cache = view_->icons_->icons;
  const auto key = std::make_pair(imageIndex_, selectedIndex_);
  auto it = cache.find(key);
  if (it == cache.end()) {
    QIcon icon(QPixmap::fromImage(*normal));
    // The second picture is added only when it exists and differs; otherwise the icon shows the
    // normal one for a selected row too.
    if (const QImage *selected = images->Picture(selectedIndex_); selected && selectedIndex_ != imageIndex_)
      icon.addPixmap(QPixmap::fromImage(*selected), QIcon::Selected);
    it = cache.emplace(key, icon).first;
  }
  item_->setIcon(0, it->second);
}

TTreeView::TTreeView(TComponent *owner)
    : TWinControl(owner), tree_(new QTreeWidget(Widget())), icons_(std::make_unique<IconCache>()) {
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocusProxy(tree_);
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_, [this](QTreeWidgetItem *item, QTreeWidgetItem *) {
    selected_ = NodeOf(item);
    if (selected_ && OnChange)
      OnChange(this, selected_);
  });
  QObject::connect(tree_, &QTreeWidget::itemExpanded, tree_, [this](QTreeWidgetItem *item) {
    if (TTreeNode *n = NodeOf(item); n && OnExpanded)
      OnExpanded(this, n);
  });
  QObject::connect(tree_, &QTreeWidget::itemCollapsed, tree_, [this](QTreeWidgetItem *item) {
    if (TTreeNode *n = NodeOf(item); n && OnCollapsed)
      OnCollapsed(this, n);
  });
  SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView() {
  // The tree widget is destroyed after this body, and signals sent while its items go would reach
  // a control that is already half gone.
  OnChange = nullptr;
  OnExpanded = nullptr;
  OnCollapsed = nullptr;
  OnCompare = nullptr;
  QObject::disconnect(tree_, nullptr, nullptr, nullptr);
}

TTreeNode *TTreeView::Add(TTreeNode *parent, const std::string &text, intptr_t data) {
  auto node = std::make_unique<TTreeNode>();
  node->view_ = this;
  node->text_ = text;
  node->data_ = data;
  node->parent_ = parent;
  node->item_ = parent ? new QTreeWidgetItem(parent->item_) : new QTreeWidgetItem(tree_);
  node->item_->setText(0, ToQString(text));
  // The address stays valid while nodes_ grows, because the vector moves only the owning pointers
  // and not the nodes. NodeOf reads it back, so the item must not be used for lookups after its
  // node is freed.
  node->item_->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(node.get())));
  if (parent)
    parent->children_.push_back(node.get());
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

TTreeNode *TTreeView::AddRoot(const std::string &text, intptr_t data) { return Add(nullptr, text, data); }

TTreeNode *TTreeView::AddChild(TTreeNode *parent, const std::string &text, intptr_t data) {
  return parent ? Add(parent, text, data) : Add(nullptr, text, data);
}

std::vector<TTreeNode *> TTreeView::Roots() const {
  std::vector<TTreeNode *> roots;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (TTreeNode *n = NodeOf(tree_->topLevelItem(i)))
      roots.push_back(n);
  return roots;
}

TTreeNode *TTreeView::NodeOf(const QTreeWidgetItem *item) const {
  return item ? reinterpret_cast<TTreeNode *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

bool TTreeNode::Expanded() const { return item_ && item_->isExpanded(); }

void TTreeNode::Expand(bool recurse) {
  if (!item_)
    return;
  item_->setExpanded(true);
  // Expanding calls OnExpanded, whose handler may add children; walking a copy keeps the loop
  // valid when it does.
  if (recurse)
    for (TTreeNode *child : std::vector<TTreeNode *>(children_))
      child->Expand(true);
}

void TTreeNode::Collapse() {
  if (item_)
    item_->setExpanded(false);
}

void TTreeView::SortLevel(TTreeNode *parent) {
  std::vector<TTreeNode *> level = parent ? parent->children_ : Roots();
  if (level.size() > 1) {
    // A negative OnCompare puts a first. Without a handler the texts compare by character code, so
    // "Zoo" comes before "apple".
    auto less = [this](TTreeNode *a, TTreeNode *b) {
      return OnCompare ? OnCompare(this, a, b) < 0 : a->text_ < b->text_;
    };
    // A level already in order is left alone, which spares taking its items out. The stable sort
    // keeps equal nodes in their present order.
    if (!std::is_sorted(level.begin(), level.end(), less)) {
      std::stable_sort(level.begin(), level.end(), less);
      // Taking the items out closes them in the view: note the open ones and open them again.
      std::vector<QTreeWidgetItem *> open;
      std::function<void(TTreeNode *)> note = [&](TTreeNode *n) {
        if (n->item_->isExpanded())
          open.push_back(n->item_);
        for (TTreeNode *child : n->children_)
          note(child);
      };
      for (TTreeNode *n : level)
        note(n);
      if (parent) {
        parent->item_->takeChildren();
        for (TTreeNode *n : level)
          parent->item_->addChild(n->item_);
        parent->children_ = level;
      } else {
        while (tree_->topLevelItemCount() > 0)
          tree_->takeTopLevelItem(0);
        for (TTreeNode *n : level)
          tree_->addTopLevelItem(n->item_);
      }
      for (QTreeWidgetItem *item : open)
        item->setExpanded(true);
    }
  }
  for (TTreeNode *n : level)
    SortLevel(n);
}

void TTreeView::AlphaSort() {
  const QSignalBlocker block(tree_); // a sort is no choice of the user, and opens nothing new
  TTreeNode *keep = selected_;
  SortLevel(nullptr);
  // Taking items out can move the tree's current item, and with signals blocked selected_ does not
  // follow. Both are set back to the node that was selected before.
  tree_->setCurrentItem(keep ? keep->item_ : nullptr);
  selected_ = keep;
}

// Frees the node and everything below it, children first, and drops the selection if it was among
// them. It touches neither the items nor the parent's child list; callers take care of both. The
// pointer is dead afterwards.
void TTreeView::Forget(TTreeNode *node) {
  for (TTreeNode *child : node->children_)
    Forget(child);
  node->children_.clear();
  if (selected_ == node)
    selected_ = nullptr;
  nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [&](const auto &n) { return n.get() == node; }),
               nodes_.end());
}

void TTreeView::DeleteChildren(TTreeNode *node) {
  if (!node)
    return;
  const QSignalBlocker block(tree_); // the selection going with them is no choice of the user
  const std::vector<TTreeNode *> children = node->children_;
  for (TTreeNode *child : children) {
    delete child->item_; // frees its items below too
    Forget(child);
  }
  node->children_.clear();
  // The selected node was among those deleted, or there was none. Qt may have moved its current
  // item to a neighbour, so it is cleared to match selected_.
  if (!selected_)
    tree_->setCurrentItem(nullptr);
}

void TTreeView::Delete(TTreeNode *node) {
  if (!node)
    return;
  const QSignalBlocker block(tree_);
  if (TTreeNode *parent = node->parent_)
    parent->children_.erase(std::remove(parent->children_.begin(), parent->children_.end(), node),
                            parent->children_.end());
  // The item has to go first, as Forget frees the node that holds the pointer to it.
  delete node->item_;
  Forget(node);
  if (!selected_)
    tree_->setCurrentItem(nullptr);
}

void TTreeView::Clear() {
  const QSignalBlocker block(tree_);
  tree_->clear();
  nodes_.clear();
  selected_ = nullptr;
}

void TTreeView::SetImages(TImageList *images) {
  images_ = images;
  // Cached icons were made from the previous list's pictures and would be found again under the
  // same indexes.
  icons_->icons.clear();
  if (images)
    tree_->setIconSize(QSize(images->Width(), images->Height()));
  for (const auto &n : nodes_)
    n->ShowPicture();
}

void TTreeView::SetShowRoot(bool on) { tree_->setRootIsDecorated(on); }

void TTreeView::FullExpand() { tree_->expandAll(); }

void TTreeView::SetSelected(TTreeNode *node) {
  // selected_ is not set here: the current item's signal does it and calls OnChange, as for a
  // choice of the user. Selecting the current node again sends no signal.
  tree_->setCurrentItem(node ? node->item_ : nullptr);
  if (node)
    tree_->scrollToItem(node->item_);
}

int TTreeView::Indent() const { return tree_->indentation(); }
void TTreeView::SetIndent(int pixels) { tree_->setIndentation(pixels); }

TRect TTreeView::NodeRect(const TTreeNode *node) const {
  if (!node)
    return {};
  const QRect r = tree_->visualItemRect(node->item_);
  // A node under a closed parent has no place in the view and gets an empty rectangle.
  if (r.isEmpty())
    return {};
  // Qt gives the rectangle relative to the viewport. With the viewport at (1, 1) in the control,
  // an 80 by 17 item at (20, 34) becomes 21, 35, 101, 52.
  const QPoint tl = tree_->viewport()->mapTo(Widget(), r.topLeft());
  return {tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
}

void TTreeView::Resize() {
  tree_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
