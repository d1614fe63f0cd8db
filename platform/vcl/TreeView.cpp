#include "platform/vcl/TreeView.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/QtBridge.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <utility>

struct TTreeView::IconCache {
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
    selected_ = nullptr;
    for (const auto &n : nodes_)
      if (n->item_ == item)
        selected_ = n.get();
    if (selected_ && OnChange)
      OnChange(this, selected_);
  });
  SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView() {
  OnChange = nullptr;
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
    for (const auto &n : nodes_)
      if (n->item_ == tree_->topLevelItem(i))
        roots.push_back(n.get());
  return roots;
}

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
  icons_->icons.clear();
  if (images)
    tree_->setIconSize(QSize(images->Width(), images->Height()));
  for (const auto &n : nodes_)
    n->ShowPicture();
}

void TTreeView::SetShowRoot(bool on) { tree_->setRootIsDecorated(on); }

void TTreeView::FullExpand() { tree_->expandAll(); }

void TTreeView::SetSelected(TTreeNode *node) { tree_->setCurrentItem(node ? node->item_ : nullptr); }

int TTreeView::Indent() const { return tree_->indentation(); }
void TTreeView::SetIndent(int pixels) { tree_->setIndentation(pixels); }

TRect TTreeView::NodeRect(const TTreeNode *node) const {
  if (!node)
    return {};
  const QRect r = tree_->visualItemRect(node->item_);
  if (r.isEmpty())
    return {};
  const QPoint tl = tree_->viewport()->mapTo(Widget(), r.topLeft());
  return {tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
}

void TTreeView::Resize() {
  tree_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
