// The spectrometer configuration editor: the main window's spectrometer image as a tree of the
// configuration, its devices with their properties and outputs, and the configuration-wide
// parts, with a page per node. Every edit goes to the engine as one message; the window shows
// a change only when the engine's broadcast has reached the image and the main window calls
// SetSpecImage. The window keeps no copy of the image.
#pragma once
#include "components/CVNetForm.h"
#include "gui/shell/ConfigWindows.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/Splitter.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"
#include "platform/vcl/TreeView.h"
#include "platform/vcl/ValueListEditor.h"

#include <cstdint>
#include <string>
#include <vector>

class SDeviceImage;
class SInfoFieldOption;
class SInfoFieldOptions;
class SPropImage;
class SSerialBlock;
class SSpinEdit;
class TCheckBox;
struct keyvalue;

class TSpectrometerConfiguration : public TCVNetForm, public SSpectrometerConfigView {
public:
  // Node kinds: each node's picture index, normal and selected.
  enum : int {
    nkConfiguration = 0,
    nkSystemDevice = 1,
    nkUnknownDevice = 2,
    nkDeviceDisabled = 3,
    nkDeviceError = 4,
    nkDeviceSuspended = 5,
    nkDevice = 6,
    nkPropertyRead = 7,
    nkPropertyWrite = 8,
    nkPropertyReadWrite = 9,
    nkOutput = 10,
    nkMiscellaneous = 11,
    nkInfoTemplate = 12,
    nkPlugins = 13,
    nkModes = 14,
    nkAliases = 15,
    nkMonitoring = 16,
    nkSchemes = 17,
    nkOptions = 18,
    nkKindCount = 19
  };
  // Pages by index.
  enum : int {
    pgNoOptions = 0,
    pgConfig,
    pgDevice,
    pgProperty,
    pgInfoField,
    pgPlugins,
    pgModes,
    pgAliases,
    pgMonitoring,
    pgAcqScheme,
    pgSpecOptions,
    pgPropRead,
    pgCount
  };

  // `client` carries every edit to the engine (the program's GUI client); not owned.
  TSpectrometerConfiguration(TComponent *owner, SCommunicationInterface *client);
  ~TSpectrometerConfiguration() override;

  // ---- Window, tree and refresh ----
  void FormShow(TObject *sender);
  // The refresh: the tree updated in place from the image's change flags (all of them with
  // `full`, which also clears them afterwards; otherwise the caller clears them).
  void SetSpecImage(SSpecImage *image, int full) override;
  void DeviceTreeViewChange(TObject *sender, TTreeNode *node);
  // The engine's answer to an information request: the memo's lines.
  void SetInfoText(const std::string &text) override;
  static bool IsPropertyNodeKind(int kind) { return kind >= nkPropertyRead && kind <= nkPropertyReadWrite; }
  static bool IsDeviceNodeKind(int kind);
  static int NodeKind(const TTreeNode *node) { return node ? node->ImageIndex() : -1; }
  // The property of the selected property node, found by the index the node carries under its
  // device's node (the node's text is for the eye only), or null; `device` gets its device.
  SPropImage *GetSelectedProperty(SDeviceImage **device = nullptr) const;
  // The device a device node names (the selected node when none is given), or null.
  SDeviceImage *GetSelectedDevice(TTreeNode *node = nullptr) const;
  TTreeNode *AddChildNode(TTreeNode *parent, const std::string &text, int kind, intptr_t data);
  TTreeNode *FindChildNode(TTreeNode *parent, int kind, intptr_t data) const;
  // The text of a property's node; empty for a property that is neither readable nor writable.
  static std::string PropertyNodeText(const SPropImage &prop);
  static int PropertyNodeKind(const SPropImage &prop);
  void ButtonLoadClick(TObject *sender);
  void ButtonSaveClick(TObject *sender);
  void ButtonSaveAsClick(TObject *sender);
  void ButtonDeviceCFGDeleteClick(TObject *sender);
  void ButtonOkClick(TObject *sender);
  void ButtonCancelClick(TObject *sender);

  // ---- Property page ----
  void ShowPropertyEditor(SPropImage *prop, int full);
  void PropertyTypeChange(TObject *sender);
  void EditPropValueModified(TObject *sender);
  void ComboBoxValueChange(TObject *sender);
  void btnResetClick(TObject *sender);

  // ---- Devices, access levels, keys, title and the type catalogue ----
  void SetAccessLevel(int32_t level) override;
  int32_t AccessLevel() const { return accessLevel_; }
  void UpdateAccessControls();
  void UpdateDeviceButtons(SDeviceImage *device);
  int32_t GetSelectedAccessLevel() const;
  std::string GetVendorFilter() const;
  std::string GetClassFilter() const;
  void RadioGroupAccessClick(TObject *sender);
  void btnDeviceDisableClick(TObject *sender);
  void btnDeviceSuspendClick(TObject *sender);
  void ButtonDeviceActivateClick(TObject *sender);
  void ButonDeviceNameClick(TObject *sender);
  void ValueListEditorValidate(TObject *sender, int col, int row, const std::string &key, const std::string &value);
  void ValueListEditorMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);
  void ButtonSendAllKeysClick(TObject *sender);
  void ButtonAddKeysClick(TObject *sender);
  void ButtonRemoveKeysClick(TObject *sender);
  void SpeedButtonApplyNameClick(TObject *sender);
  void ButtonCreateDeviceClick(TObject *sender);
  void dev_VendorComboChange(TObject *sender);
  void dev_ClassComboChange(TObject *sender);
  void ListBoxDeviceClick(TObject *sender);
  void ButtonReloadConfigClick(TObject *) {}

  // ---- Information templates and plug-ins ----
  void FillInfoFieldList(const SInfoFieldOptions &options);
  void ShowInfoField(const SInfoFieldOption *field);
  void Info_ListFieldsClick(TObject *sender);
  void Info_ButtonClick(TObject *sender);
  void PluginChangeClick(TObject *sender);
  // The instance key of a new plug-in of that type: the type and the list's count + 1, or the
  // smallest number not yet taken when that key is (a removal leaves gaps).
  static std::string NewPluginKey(const std::vector<keyvalue> &plugins, const std::string &type);

  // ---- Operational modes, aliases and monitoring ----
  void OpModeStateModify(TObject *sender);
  void lbOpModesClick(TObject *sender);
  void btnOpModeChangeClick(TObject *sender);
  void AliasStateModify(TObject *sender);
  void lbAliasesClick(TObject *sender);
  void MonitoringStateModify(TObject *sender);
  void lbMonitorsClick(TObject *sender);
  // The property picker of the "..." buttons: the picked name into the button's edit.
  void btnAcqSchemePhysChannel1Click(TObject *sender);
  // Sends the part of the image that travels under the item tag (31 aliases, 24 monitoring,
  // 33 schemes, 21 modes), alone, and clears the image's change flags.
  void SendImagePart(int32_t tag);

  // ---- Acquisition schemes ----
  void lbAcqSchemeClick(TObject *sender);
  void cbAcqSchemeTypeChange(TObject *sender);
  void sbAcqSchAddClick(TObject *sender);
  void sbAcqSchRemoveAllClick(TObject *sender);
  void SpeedButton1Click(TObject *sender);

  // The link settings the remote file browser of Load and Save as starts from.
  STCPIPOptions TCPIPOptions;

  // ---- Controls ----
  TImageList *ImagesDevice = nullptr, *ImageListMainMenu = nullptr;
  TPanel *Panel2 = nullptr, *PanelButtons = nullptr;
  TSplitter *Splitter2 = nullptr, *Splitter1 = nullptr;
  TGroupBox *GroupToolbar = nullptr;
  TToolBar *ToolBar1 = nullptr;
  TToolButton *ButtonLoadConfig = nullptr, *ButtonReloadConfig = nullptr, *ButtonSaveConfig = nullptr,
              *ButtonSaveAsConfig = nullptr, *ToolButtonBasic = nullptr, *ToolButtonAdvanced = nullptr,
              *ToolButtonExpert = nullptr;
  TTreeView *DeviceTreeView = nullptr;
  TMemo *MemoInfo = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;
  TPageControl *PageControl = nullptr;
  TTabSheet *Pages[pgCount] = {};

  // Configuration page.
  TEdit *EditName = nullptr, *dev_EditDLL = nullptr, *EditNewDeviceName = nullptr;
  TSpeedButton *SpeedButtonApplyName = nullptr;
  TButton *Button4 = nullptr, *ButtonCreateDevice = nullptr;
  TComboBox *dev_VendorCombo = nullptr, *dev_ClassCombo = nullptr;
  TListBox *ListBoxDevice = nullptr;

  // Device page.
  TButton *btnDeviceDisable = nullptr, *btnDeviceSuspend = nullptr, *ButtonDeviceActivate = nullptr,
          *ButtonDeviceCFGDelete = nullptr, *ButonDeviceName = nullptr;
  TEdit *EditDeviceName = nullptr;
  TValueListEditor *ValueListEditor = nullptr;
  TSpeedButton *ButtonUpdateConfigKeys = nullptr, *ButtonSendAllKeys = nullptr, *ButtonAddKeys = nullptr,
               *ButtonRemoveKeys = nullptr;
  TMemo *memoHelp = nullptr, *MemoInterface = nullptr;

  // Property page.
  TPageControl *pcPropertySettings = nullptr;
  TTabSheet *tsPropValue = nullptr, *tsScale = nullptr, *tsLoadSave = nullptr;
  SSpinEdit *EditPropMin = nullptr, *EditPropMax = nullptr, *EditPropIncrement = nullptr, *EditScaleA = nullptr,
            *EditScaleB = nullptr;
  // Made on demand: a combo box for a list property, a spin edit otherwise.
  TWinControl *EditPropValue = nullptr, *EditLoadValue = nullptr, *EditUnloadValue = nullptr;
  TComboBox *ComboBoxAppearence = nullptr, *cbScaleType = nullptr, *ComboBoxConfigLoad = nullptr,
            *ComboBoxConfigUnload = nullptr;
  TCheckBox *cbUseScale1 = nullptr, *CheckBoxUseScale2 = nullptr;
  TButton *btnReset = nullptr;
  TLabel *lNativeValue = nullptr;
  TEdit *EditScaleUnit = nullptr, *eScaleTableFile = nullptr, *eReadValue = nullptr;

  // Information-template page.
  TListBox *Info_ListFields = nullptr;
  TSpeedButton *Info_MoveUp = nullptr, *Info_MoveDn = nullptr, *Info_AddFieldButton = nullptr,
               *Info_RemoveFieldButton = nullptr;
  TEdit *Info_EditName = nullptr, *Info_EditSettings = nullptr;
  TCheckBox *Info_CheckRequired = nullptr;
  TComboBox *Info_ComboType = nullptr;
  TButton *Info_ApplyButton = nullptr;

  // Plug-in page.
  TListBox *lbPlugins = nullptr;
  TSpeedButton *btnPluginRemove = nullptr, *btnPluginRemoveAll = nullptr, *btnPluginAdd = nullptr;
  TEdit *ePluginName = nullptr;
  TComboBox *cbPlugins = nullptr;
  TMemo *memPluginHelp = nullptr;

  // Operational-mode page.
  TListBox *lbOpModes = nullptr;
  TEdit *eNewOpMode = nullptr, *eOpModeName = nullptr;
  TSpeedButton *btnModeAdd = nullptr, *btnModeRemove = nullptr, *btnModeRemoveAll = nullptr;
  TCheckBox *cbOpModeDefault = nullptr, *cbOpModeExecute = nullptr;
  TMemo *mScript = nullptr;
  TButton *btnOpModeChange = nullptr;

  // Alias page.
  TListBox *lbAliases = nullptr;
  TEdit *eNewAliasName = nullptr, *eAliasName = nullptr, *eAliasDefinition = nullptr, *eAliasHelp = nullptr;
  TSpeedButton *btnAliasNew = nullptr, *btnAliasDelete = nullptr, *btnAliasDeleteAll = nullptr;
  TButton *btnAliasDefinition = nullptr, *btnAliasApply = nullptr;

  // Monitoring page.
  TListBox *lbMonitors = nullptr;
  TEdit *eNewMonitorName = nullptr, *eMonitoringID = nullptr, *eMonitoringDevice = nullptr;
  TSpeedButton *btnAddNewMonitor = nullptr, *btnMonitorDelete = nullptr, *btnMonitorDeleteAll = nullptr;
  TComboBox *cbMonitoringMode = nullptr;
  TButton *btnMonitorApply = nullptr;

  // Acquisition-scheme page.
  TListBox *lbAcqScheme = nullptr;
  TSpeedButton *sbAcqSchAdd = nullptr, *sbAcqSchRemoveAll = nullptr, *SpeedButton1 = nullptr;
  TEdit *eAcqSchID = nullptr, *eAcqSchDesc = nullptr, *eAcqSchemeOut = nullptr;
  TComboBox *cbAcqSchemeType = nullptr;
  TEdit *eAcqSchChannel[4] = {};
  TButton *btnAcqSchemePhysChannel[4] = {};
  TMemo *memAcqScheme = nullptr;

private:
  void BuildForm();
  void BuildConfigPage();
  void BuildDevicePage();
  void BuildPropertyPage();
  void BuildInfoFieldPage();
  void BuildPluginPage();
  void BuildModePage();
  void BuildAliasPage();
  void BuildMonitoringPage();
  void BuildSchemePage();
  // The template a template node names (0 sample, 1 experiment), or null for another node.
  SInfoFieldOptions *SelectedTemplate(int32_t *item = nullptr) const;
  void FillPluginList();
  // Refills a list page from the image and runs its click handler; `keep` keeps the chosen
  // mode line (the first when it is gone).
  void FillOpModeList(bool keep);
  void FillAliasList();
  void FillMonitorList();
  // Refills the scheme list, keeping the chosen scheme by its name.
  void FillSchemeList();
  void SendPlugins(const std::vector<keyvalue> &plugins);
  void PaintPictures();
  // Fills a device node's property and output nodes.
  void FillDeviceNode(TTreeNode *node, SDeviceImage &device);
  static int DeviceNodeKind(const SDeviceImage &device);
  // True when the device's property or output list, or a property's name or access flags,
  // changed since the flags were last cleared: its nodes would show another list.
  static bool DeviceNodesStale(const SDeviceImage &device);
  void ShowDevicePage(SDeviceImage &device);
  void FillKeyList(const SDeviceImage &device);
  void FillCatalogue(bool refillFilters);
  void ReshowSelection();
  // tcpSetParsCFG items for the selected device by name; nothing without a device.
  void SendDeviceItems(const SDeviceImage &device, std::vector<SSerialBlock> items);
  // The same for one item of the selected property, by its index.
  void SendPropertyItem(const SDeviceImage &device, const SPropImage &prop, SSerialBlock item);
  void SendItems(int32_t type, std::vector<SSerialBlock> items);
  void SendInformationRequest(const std::string &device, const std::string *property);
  // Replaces an on-demand editor by a combo box or a spin edit when it is of the other kind.
  TWinControl *EnsureEditor(TWinControl *&editor, bool list, TWinControl *parent, int left, int top);
  void EnableLoadEditors();
  // The selected property a page edit goes to, with its device; null while the page is being
  // filled or when nothing is found.
  SPropImage *EditedProperty(SDeviceImage *&device) const;
  bool BrowseRemote(const std::string &caption, bool save, std::string &chosen);
  // A device name from this window must follow the device-name rule and be new; otherwise
  // a warning box and false.
  bool CheckNewDeviceName(const std::string &name, bool mustBeNew);

  SCommunicationInterface *client_;
  SSpecImage *image_ = nullptr;
  int32_t accessLevel_ = 1;
  bool filling_ = false; // the page is being filled from the image: nothing is sent
  // The texts of the unit and table-file edits as last shown or sent: Enter and leaving the
  // edit send a text once.
  std::string unitText_, tableText_;
};
