// Pages with tabs: the page control shows one of its sheets at a time under a row of tabs,
// which the owner may hide so that pages change only under program control.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>
#include <vector>

class QTabBar;
class TPageControl;

enum TTabPosition { tpTop, tpRight };
// The tab row drawn as tabs, as raised buttons, or as flat buttons of which only the shown
// page's stays pressed (another one rises under the mouse).
enum TTabStyle { tsTabs, tsButtons, tsFlatButtons };

class TTabSheet : public TWinControl {
public:
  explicit TTabSheet(TComponent *owner);
  ~TTabSheet() override;
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &caption);
  // Joins a page control as its last page (null: leaves it).
  void SetPageControl(TPageControl *pages);
  TPageControl *PageControl() const { return pages_; }
  int PageIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool on);

private:
  friend class TPageControl;
  std::string caption_;
  TPageControl *pages_ = nullptr;
  bool tabVisible_ = true;
};

class TPageControl : public TWinControl {
public:
  explicit TPageControl(TComponent *owner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet *Pages(int i) const { return pages_[static_cast<size_t>(i)]; }
  TTabSheet *ActivePage() const { return active_; }
  void SetActivePage(TTabSheet *page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int i);
  // The tab of the page with that index, in the tab row's coordinates; empty when hidden.
  TRect TabRect(int i) const;
  // Tabs above the pages or in a column on their right.
  TTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TTabPosition p);
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle s);

  TNotifyEvent OnChange; // the user chose another tab

protected:
  void Resize() override;

private:
  friend class TTabSheet;
  void Rebuild();
  void Place();
  QTabBar *bar_;
  std::vector<TTabSheet *> pages_;
  std::vector<int> tabPage_; // page index of each shown tab
  TTabSheet *active_ = nullptr;
  bool rebuilding_ = false;
  TTabPosition tabPosition_ = tpTop;
  TTabStyle style_ = tsTabs;
};
