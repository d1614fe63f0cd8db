#include "platform/vcl/TreeView.h"
#include "platform/vcl/QtBridge.h"

#include <QHeaderView>
#include <QTreeWidget>

TTreeView::TTreeView(TComponent *owner) : TWinControl(owner), tree_(new QTreeWidget(Widget())) {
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
