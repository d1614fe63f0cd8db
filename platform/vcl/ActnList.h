// Actions of the GUI toolkit layer: one command (caption, hint, shortcut, checked, enabled and
// visible states) that menu items and buttons show and run. Checking an action of a group (a
// group index above 0) unchecks the others of its list in that group.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>
#include <vector>

class TActionList;

class TAction : public TComponent {
public:
  explicit TAction(TComponent *owner);
  ~TAction() override;

  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &c);
  const std::string &Hint() const { return hint_; }
  void SetHint(const std::string &h);
  // A key sequence as text, e.g. "Ctrl+R" or "F9"; empty for none.
  const std::string &ShortCut() const { return shortCut_; }
  void SetShortCut(const std::string &s);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  // The picture of the image list that menus showing the action use (-1 none).
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g) { groupIndex_ = g; }
  // The heading the action is listed under (shortcut editors, menus built from a list).
  const std::string &Category() const { return category_; }
  void SetCategory(const std::string &c) { category_ = c; }
  // Executing toggles Checked first.
  bool AutoCheck = false;

  TActionList *ActionList() const { return list_; }
  void SetActionList(TActionList *list);

  // Runs the action when enabled: the list's OnExecute first, which may handle it, then the
  // action's own. True when something handled it.
  bool Execute();

  TNotifyEvent OnExecute;

  // Menu items and buttons linked to the action hear of every change of its state.
  int AddChangeListener(std::function<void()> changed);
  void RemoveChangeListener(int id);

private:
  friend class TActionList;
  void Changed();
  std::string caption_, hint_, shortCut_, category_;
  bool checked_ = false, enabled_ = true, visible_ = true;
  int groupIndex_ = 0;
  int imageIndex_ = -1;
  TActionList *list_ = nullptr;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextListener_ = 1;
};

using TActionEvent = std::function<void(TAction *action, bool &handled)>;

class TActionList : public TComponent {
public:
  explicit TActionList(TComponent *owner);
  ~TActionList() override;
  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TAction *Actions(int i) const { return actions_[static_cast<size_t>(i)]; }
  // The action with that name, or null.
  TAction *Find(const std::string &name) const;
  // Runs before an action's own OnExecute; setting handled stops it there.
  TActionEvent OnExecute;

private:
  friend class TAction;
  std::vector<TAction *> actions_;
};
