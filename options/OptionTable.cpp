// The 175 options in the order the dialog's tree is built: index, group, and the item built by
// its kind's constructor (caption, help, type code, section, key, then the kind's defaults).
#include "options/OptionsStore.h"

const char *const kPlotScript = "s = cv_loadtdms(X); figure; plot(real(s.streams{1}));";
const char *const kDataServerHeader = "VOLTIG";

void SOptionsStore::BuildOptionTable() {
  // Directories and files
  Row(0, -1, SOptionItem("Directories and files", "", 0, "", "", ""));
  Row(1, 0,
      SOptionItem("Configuration directory",
                  "Program searches for the hardware configuration files in this directory.", 1,
                  "dir", "cfgdir", "\\cfg"));
  Row(2, 0,
      SOptionItem("Template directory",
                  "Program searches for the experiment templates in this directory.", 1, "dir",
                  "tpldir", "\\tpl"));
  Row(4, 0,
      SOptionItem("Data root directory", "Root directory for data saving.", 1, "dir", "expdir",
                  "\\exp"));
  Row(5, 0,
      SOptionItem("Database root directory", "Root directory for database.", 1, "dir", "dbdir",
                  "\\exp"));
  Row(6, 0,
      SOptionItem("AWG pattern directory", "Directory for AWG patterns.", 1, "dir", "patterndir",
                  "\\pattern"));
  Row(7, 0,
      SOptionItem("Data path format",
                  "'User path' - any directory can be selected for saving. '<data root>/...' - the "
                  "root directory is defined by 'Data root directory' parameter. Files will be "
                  "organized by acquisition date.",
                  26, "dir", "dirfmt", 0, 0, 5));
  Row(8, 0,
      SOptionItem("Previous choices",
                  "These settings are updated automatically every time one uses file system.", 0,
                  "", "", ""));
  Row(10, 8,
      SOptionItem("Last open directory", "Folder last opened through a file dialog.", 1,
                  "lastsetup", "LastOpenDirectory", "", ""));
  Row(9, 8,
      SOptionItem("Last save directory", "Folder last saved to through a file dialog.", 1,
                  "lastsetup", "LastSaveDirectory", "", ""));
  Row(11, 8,
      SOptionItem("Configuration history", "Configuration files loaded before, newest first.", 14,
                  "Action", "CFGFileHistory", "", "*.cfg"));
  Row(3, 8, SOptionItem("Initialization file", "Path of the options file in use.", 2, "", "", ""));
  Row(12, 8,
      SOptionItem("Sample information", "Sample information of the previous program run.", 2,
                  "lastsetup", "sample_info", ""));

  // Autosaving settings
  Row(13, -1, SOptionItem("Autosaving settings", "", 0, "", "", ""));
  Row(14, 13,
      SOptionItem(
          "Save during scan",
          "Default settings for save during scan option. Currently only TDMS format is supported.",
          27, "dir", "asave_scan", 0, 0, 2147483647));
  Row(15, 13,
      SOptionItem("Save after experiment",
                  "Default settings for save after experimentz option. Currently D02 format is not "
                  "supported.",
                  27, "dir", "asave_afterscan", 0, 0, 2147483647));

  // Experiment panels
  Row(47, -1, SOptionItem("Experiment panels", "", 0, "", "", ""));
  Row(48, 47,
      SOptionItem("Show experiment panels", "Panels shown in the experiment area.", 28, "ExpView",
                  "ShowTabs", 511, 0, 511));

  // Display update
  Row(16, -1,
      SOptionItem("Display update",
                  "Options related to data visualization. These settings do not affect acquired "
                  "data but allow to reduce visualization data traffic within the program. "
                  "Especially important for remote operation.",
                  0, "", "", ""));
  Row(17, 16,
      SOptionItem("Screen refresh",
                  "Refresh of the screen during experiment. More frequent refresh gives faster "
                  "update of changes but loads processor.",
                  7, "Action", "ScreenUpdate", 0.2, 0.1, 5.0, 0.05, "s"));
  Row(18, 16,
      SOptionItem("Scope stream", "Reduction and precision of the scope data stream.", 17,
                  "Network", "CompressionScope", 0, 0, 2147483647));
  Row(19, 16,
      SOptionItem("Visual buffer stream", "Reduction and precision of the visual buffer stream.",
                  17, "Network", "CompressionVB", 0, 0, 2147483647));
  Row(20, 16,
      SOptionItem("Scan buffer stream", "Reduction and precision of the scan buffer stream.", 17,
                  "Network", "CompressionSB", 0, 0, 2147483647));
  Row(21, 16,
      SOptionItem("Array stream", "Reduction and precision of the array stream.", 17, "Network",
                  "CompressionArray", 0, 0, 2147483647));

  // Data viewer settings
  Row(22, -1, SOptionItem("Data viewer settings", "", 0, "", "", ""));
  Row(23, 22, SOptionItem("Colors", "", 0, "", "", ""));
  Row(24, 23, SOptionItem("First trace color", "", 4, "ViewPort", "Trace0", RGB(255, 0, 0)));
  Row(25, 23, SOptionItem("Second trace color", "", 4, "ViewPort", "Trace1", RGB(255, 255, 0)));
  Row(26, 23, SOptionItem("Third trace color", "", 4, "ViewPort", "Trace2", RGB(0, 128, 0)));
  Row(27, 23, SOptionItem("Fourth trace color", "", 4, "ViewPort", "Trace3", RGB(0, 0, 255)));
  Row(28, 23,
      SOptionItem("Background in run mode", "", 4, "ViewPort", "BackGR_Run", RGB(225, 200, 225)));
  Row(29, 23,
      SOptionItem("Background in tune mode", "", 4, "ViewPort", "BackGR_Tune", RGB(200, 225, 225)));
  Row(30, 23,
      SOptionItem("Background in browse mode", "", 4, "ViewPort", "BackGR_Browse",
                  RGB(225, 225, 225)));
  Row(31, 23, SOptionItem("Grid color", "", 4, "ViewPort", "Grid", RGB(100, 100, 100)));
  Row(32, 23, SOptionItem("Font color", "", 4, "ViewPort", "Font", RGB(0, 0, 0)));
  Row(33, 23,
      SOptionItem("Hint color", "Background of the cursor hint.", 4, "ViewPort", "Hint",
                  SysColor(5)));
  Row(34, 23,
      SOptionItem("Progress marker color", "", 4, "ViewPort", "MarkerColor", RGB(255, 255, 255)));
  Row(35, 23,
      SOptionItem("Zero grid color", "", 4, "ViewPort", "ZeroGridColor", RGB(255, 255, 255)));
  Row(46, 22,
      SOptionItem("Window unit size", "Window size before scaling (pix).", 6, "ViewPort",
                  "UnitScaleSize", 450, 350, 1200));
  Row(36, 22, SOptionItem("Line Width", "", 5, "ViewPort", "LineWidth", 1, 0, 5));
  Row(37, 22, SOptionItem("Symbol size", "", 8, "ViewPort", "PointSize", 1, 0, 5));
  Row(38, 22,
      SOptionItem("Auto rescaling margin",
                  "The scale of viewport will not change while data change is within this fraction "
                  "of current scale.",
                  7, "ViewPort", "AutoScaleMargin", 0.1, 0.0, 0.5, 0.05, ""));
  Row(39, 22,
      SOptionItem("Show grid", "Axes that show grid lines.", 9, "ViewPort", "ShowGrid", 3, 0, 3));
  Row(40, 22,
      SOptionItem("Include zero line", "Always include zero line in the field of view", 9,
                  "GridZero", "ZeroGridColor", 0, 0, 3));
  Row(41, 22,
      SOptionItem("Show grid labels", "Axes that show grid labels.", 9, "GridLabel",
                  "ZeroGridColor", 3, 0, 3));
  Row(42, 22,
      SOptionItem("Precision of hint for X axis", "Digits of the cursor hint on the X axis.", 6,
                  "ViewPort", "PrecisionHintX", 4, 0, 8));
  Row(43, 22,
      SOptionItem("Precision of hint for Y axis", "Digits of the cursor hint on the Y axis.", 6,
                  "ViewPort", "PrecisionHintY", 4, 0, 8));
  Row(44, 22,
      SOptionItem("Scaling permissions",
                  "Permission to scale datasets relative to each other. For example, unchecking X "
                  "shift and X scale will make common X axis for all datasets.",
                  10, "ViewPort", "ScalePermission", 10, -2147483647, 2147483647));
  Row(45, 22,
      SOptionItem("Show marker",
                  "Displays vertical bar at the position of the Visual Buffer last acquired point.",
                  3, "ViewPort", "ProgressMarker", true));

  // Scope settings
  Row(49, -1, SOptionItem("Scope settings", "", 0, "", "", ""));
  Row(50, 49, SOptionItem("Colors", "", 0, "", "", ""));
  Row(51, 50,
      SOptionItem("First channel color", "", 4, "ScopeColor", "ChannelColor1", RGB(0, 200, 0)));
  Row(52, 50,
      SOptionItem("Second chanel color", "", 4, "ScopeColor", "ChannelColor2", RGB(0, 200, 200)));
  Row(53, 50, SOptionItem("Math trace color", "", 4, "ScopeColor", "ChannelMath", RGB(200, 0, 0)));
  Row(56, 50, SOptionItem("Background color", "", 4, "ScopeColor", "Background", RGB(0, 0, 0)));
  Row(55, 50, SOptionItem("Grid color", "", 4, "ScopeColor", "Grid", RGB(110, 110, 110)));
  Row(54, 50, SOptionItem("Font color", "", 4, "ScopeColor", "FontColor", RGB(255, 255, 255)));
  Row(57, 50,
      SOptionItem("Hint color", "Background of the cursor hint.", 4, "ScopeColor", "Hint",
                  SysColor(5)));
  Row(58, 50, SOptionItem("Marker color", "", 4, "ScopeColor", "Marker", RGB(255, 128, 0)));
  Row(59, 50, SOptionItem("Amplitude limit color", "", 4, "ScopeColor", "Limits", RGB(200, 0, 0)));
  Row(67, 49, SOptionItem("Channel line width", "", 5, "Scope", "LineWidthChannel", 1, 0, 5));
  Row(68, 49, SOptionItem("Math trace line width", "", 5, "Scope", "LineWidthMath", 1, 0, 5));
  Row(60, 49,
      SOptionItem("Window unit size", "Window size before scaling (pix).", 6, "ScopeColor",
                  "UnitScaleSize", 450, 350, 1200));
  Row(61, 49,
      SOptionItem("Show grid", "Axes that show grid lines.", 9, "Scope", "ShowGrid", 3, 0, 3));
  Row(62, 49,
      SOptionItem("Include zero line", "Axes whose zero line is always in view.", 9, "Scope",
                  "GridZero", 0, 0, 3));
  Row(63, 49,
      SOptionItem("Show grid labels", "Axes that show grid labels.", 9, "Scope", "GridLabel", 3, 0,
                  3));
  Row(64, 49,
      SOptionItem("Auto rescaling margin",
                  "The scale of viewport will not change while data change is within this fraction "
                  "of current scale.",
                  7, "Scope", "AutoScaleScopeMargin", 0.1, 0.0, 0.5, 0.05, ""));
  Row(65, 49,
      SOptionItem("Precision of hint for X axis", "Digits of the cursor hint on the X axis.", 6,
                  "Scope", "PrecisionHintX", 4, 0, 6));
  Row(66, 49,
      SOptionItem("Precision of hint for Y axis", "Digits of the cursor hint on the Y axis.", 6,
                  "Scope", "PrecisionHintY", 4, 0, 6));

  // Daemon
  Row(69, -1,
      SOptionItem("Daemon", "Options of Corvane daemon, an internal engine that runs experiment.",
                  0, "", "", ""));
  Row(70, 69,
      SOptionItem("Daemon priority in Run mode",
                  "Daemon thread priority in Run mode. Settings above Normal might improve "
                  "performance on slow computers but will make GUI less responsive.",
                  11, "Demon", "DemonPriorityRun", 2, 0, 6));
  Row(71, 69,
      SOptionItem("Daemon priority in Tune mode", "Daemon thread priority in Tune mode.", 11,
                  "Demon", "DemonPriorityTune", 2, 0, 6));
  Row(72, 69,
      SOptionItem("Device priority in Run mode", "Device thread priority in Run mode.", 11, "Demon",
                  "DevicePriorityRun", 2, 0, 6));
  Row(73, 69,
      SOptionItem("Device priority in Tune mode", "Device thread priority in Tune mode.", 11,
                  "Demon", "DevicePriorityTune", 2, 0, 6));
  Row(74, 69,
      SOptionItem("Device thread type",
                  "Selects the thread for devices. Thread for each device is optimal for "
                  "multy-core systems.",
                  12, "Demon", "DeviceThreadType", 2, 0, 2));
  Row(77, 69,
      SOptionItem(
          "Data buffering",
          "Data buffering allows to stop experiment at any moment and preserve already acquired "
          "data. The incomplete scan will not me added to already stored data. Very recommended. "
          "Switch off if experiment data are too large and do not fit into computer memory.",
          3, "Demon", "DataBuffering", true));
  Row(76, 69,
      SOptionItem(
          "Waiting time",
          "The period of posting messages about not-ready devices during pulse program execution.",
          7, "Demon", "DemonWaitTime", 120.0, 1.0, 1000.0, 0.5, "s"));
  Row(75, 69,
      SOptionItem("Force sequence reprogramming",
                  "Disables the optimization which bypasses the intrepretation of PPL program when "
                  "no PPL variables modified. May cause an increase in overhead. Not recommended.",
                  3, "Demon", "ForceSequenceProgramming", false));
  Row(78, 69,
      SOptionItem("Arm to acquisition delay",
                  "Delay between arming of the acquisition and trigger to pulse programmers. "
                  "Negative values consider as no delay. Not necessary in most of cases. May cause "
                  "an increase in overhead. Not recommended (use default, -1s).",
                  7, "Demon", "ArmDelay", -1.0, -1.0, 10.0, 0.00005, "s"));
  Row(79, 69,
      SOptionItem(
          "Trace length in tune mode",
          "Number of points kept in the tune-mode time line when transient data are not stored.", 6,
          "Demon", "TuneVBLength", 2048, 1024, 16384));
  Row(80, 69,
      SOptionItem("Internal data representation",
                  "Internal representation of data. Use Integer for highest performance. Use "
                  "double precision for highest precision. For applications with data size "
                  "aproaching 32-bit memory limitation, single precision is optimal.",
                  29, "Demon", "TransFormat", 1, 0, 3));

  // Sweep plugin settings
  Row(149, -1, SOptionItem("Sweep plugin settings", "Options of sweep window.", 0, "", "", ""));
  Row(150, 149, SOptionItem("Colors", "", 0, "", "", ""));
  Row(151, 150,
      SOptionItem("Trace color", "", 4, "SweepPluginColor", "TraceColor", RGB(0, 200, 0)));
  Row(152, 150,
      SOptionItem("Background color", "", 4, "SweepPluginColor", "Background", RGB(0, 0, 0)));
  Row(153, 150, SOptionItem("Grid color", "", 4, "SweepPluginColor", "Grid", RGB(110, 110, 110)));
  Row(154, 150,
      SOptionItem("Font color", "", 4, "SweepPluginColor", "FontColor", RGB(255, 255, 255)));
  Row(155, 150,
      SOptionItem("Hint color", "Background of the cursor hint.", 4, "SweepPluginColor", "Hint",
                  SysColor(5)));
  Row(157, 149,
      SOptionItem("Window unit size", "Window size before scaling (pix).", 6, "SweepPluginColor",
                  "UnitScaleSize", 450, 350, 1200));
  Row(156, 149,
      SOptionItem("Channel line width", "", 5, "SweepPluginColor", "LineWidthChannel", 1, 0, 5));
  Row(158, 149,
      SOptionItem("Show grid", "Axes that show grid lines.", 9, "SweepPluginColor", "ShowGrid", 3,
                  0, 3));
  Row(159, 149,
      SOptionItem("Include zero line", "Axes whose zero line is always in view.", 9,
                  "SweepPluginColor", "GridZero", 0, 0, 3));
  Row(160, 149,
      SOptionItem("Show grid labels", "Axes that show grid labels.", 9, "SweepPluginColor",
                  "GridLabel", 3, 0, 3));
  Row(161, 149,
      SOptionItem("Auto rescaling margin",
                  "The scale of viewport will not change while data change is within this fraction "
                  "of current scale.",
                  7, "SweepPluginColor", "AutoScaleMargin", 0.1, 0.0, 0.5, 0.05, ""));
  Row(162, 149,
      SOptionItem("Precision of hint for X axis", "Digits of the cursor hint on the X axis.", 6,
                  "SweepPluginColor", "PrecisionHintX", 4, 0, 6));
  Row(163, 149,
      SOptionItem("Precision of hint for Y axis", "Digits of the cursor hint on the Y axis.", 6,
                  "SweepPluginColor", "PrecisionHintY", 4, 0, 6));

  // Data format
  Row(81, -1, SOptionItem("Data format", "", 0, "", "", ""));
  Row(82, 81,
      SOptionItem("Data representation", "8- or 4- byte data representation.", 13, "Demon",
                  "DataFormat", 1, 0, 1));
  Row(83, 81,
      SOptionItem("ASCII file extension", "Extension of ASCII data files.", 2, "Demon",
                  "ASCIIFileExt", "dat"));
  Row(84, 81,
      SOptionItem("Normalize data", "Divide data by the number of scans acquired.", 3, "Demon",
                  "NormalizeData", true));
  Row(85, 81,
      SOptionItem("ASCII options", "Parts written into ASCII data files.", 15, "Demon",
                  "ASCIIFlags", 3, 0, 2147483647));

  // Action
  Row(86, -1,
      SOptionItem("Action",
                  "Conditional actions. Define program behaviour in responce to various events.", 0,
                  "", "", ""));
  Row(87, 86, SOptionItem("On start", "", 0, "", "", ""));
  Row(88, 87,
      SOptionItem("Configuration selection", "What the program does at start-up.", 16, "Action",
                  "StartupMode", 0, 0, 2));
  Row(89, 87,
      SOptionItem("Load old sample description", "Set sample description from previous.", 3,
                  "Action", "StartSampleDescription", true));
  Row(90, 86, SOptionItem("On experiment run", "", 0, "", "", ""));
  Row(91, 90,
      SOptionItem("Main View", "Switch main view to these modes.", 18, "Action",
                  "OnStartMainViewPort", 2, 0, 2147483647));
  Row(92, 90,
      SOptionItem("Second View", "Switch second view to these modes.", 18, "Action",
                  "OnStartSecondaryViewPort", 2, 0, 2147483647));
  Row(93, 90,
      SOptionItem("File dialog", "Show dialog for file name.", 3, "Action", "RunFileDialog",
                  false));
  Row(94, 86, SOptionItem("On experiment end", "", 0, "", "", ""));
  Row(95, 94,
      SOptionItem("Copy experiment", "Preserve a copy of finished experiment.", 3, "Action",
                  "ExpFinishSaveCopy", false));
  Row(96, 86, SOptionItem("On experiment save", "", 0, "", "", ""));
  Row(97, 96,
      SOptionItem("Copy experiment to buffer", "Copy saved experiment to buffer.", 3, "Action",
                  "ExpSaveCopyToMemoryOn", false));
  Row(98, 96,
      SOptionItem("Maximum size",
                  "Largest experiment copied to the buffer, in kilobytes (0: any size).", 7,
                  "Action", "ExpSaveCopyToMemory", 0.0, 0.0, 1000000000.0, 1.0, ""));
  Row(99, 96,
      SOptionItem("Save a copy to ASCII",
                  "In addition to Corvane format, data will be saved in ASCII format.", 3, "Action",
                  "SaveToASCII", false));
  Row(100, 96,
      SOptionItem("Copy sample description",
                  "Sample description entered in the save dialog will become default description.",
                  3, "Action", "CopySampleDsc", false));
  Row(101, 96,
      SOptionItem("Prefered save format", "Save format chosen by user.", 6, "Action",
                  "PreferedSaveFormat", 1, 0, 100));
  Row(104, 86, SOptionItem("Queue execution", "", 0, "", "", ""));
  Row(105, 104,
      SOptionItem("Show file save dialog", "Show dialog for name template selection.", 3, "Action",
                  "RunQueueFileDialog", false));
  Row(106, 104,
      SOptionItem("Add experiment to queue",
                  "Repetitions of the current experiment added to an empty queue (-1: without end, "
                  "0: none).",
                  6, "Action", "RunQueueAddExpRep", 0, -1, 2147483647));
  Row(102, 86, SOptionItem("End of queue execution", "", 0, "", "", ""));
  Row(103, 102,
      SOptionItem("Empty queue", "Empty the queue at the end of queue execution.", 3, "Action",
                  "FinishQueueEmpty", false));

  // Print options
  Row(107, -1, SOptionItem("Print options", "", 0, "", "", ""));
  Row(108, 107,
      SOptionItem("Horizontal plot border", "Fractions of full width.", 7, "Print", "PrintBorderX",
                  0.1, 0.0, 0.5, 0.01, ""));
  Row(109, 107,
      SOptionItem("Vertical plot border", "Fractions of full height.", 7, "Print", "PrintBorderY",
                  0.1, 0.0, 0.5, 0.01, ""));
  Row(110, 107,
      SOptionItem("Abscissa tick length", "Fraction of the full width.", 7, "Print", "XTickHeight",
                  0.05, 0.0, 0.2, 0.001, ""));
  Row(111, 107,
      SOptionItem("Ordinate tick length", "Fraction of the full height.", 7, "Print", "YTickHeight",
                  0.05, 0.0, 0.2, 0.001, ""));
  Row(112, 107,
      SOptionItem("Data linewidth", "Line width of data traces in pixels.", 6, "Print",
                  "DataLineWidth", 1, 1, 5));
  Row(113, 107,
      SOptionItem("Axis labels font", "Font of the axis labels.", 19, "Print", "AxisLabelFont",
                  "MS Sans Serif, 12"));

  // Network
  Row(114, -1, SOptionItem("Network", "", 0, "", "", ""));
  Row(115, 114,
      SOptionItem("Operational mode",
                  "Select Server if this computer performs experiment. Select Client if this "
                  "program controls experiment remotely. 'No network' option is for compatibility "
                  "with no TCPIP systems only. It has a limited functionality.",
                  20, "Network", "Server", 0, 0, 2));
  Row(117, 114,
      SOptionItem("TCPIP address",
                  "Address of Corvane TCPIP server. IP of this computer in Server mode. IP of "
                  "remote computer in client mode.",
                  2, "Network", "Host", "localhost"));
  Row(116, 114,
      SOptionItem("TCPIP port", "TCPIP port of Corvane server.", 6, "Network", "Port", 3128, 0,
                  2147483647));
  Row(118, 114,
      SOptionItem("List of allowed hosts", "IPs of the allowed hosts.", 25, "Network", "ClientList",
                  0, 0, 0));
  Row(119, 114,
      SOptionItem("TCPIP timeout [ms]",
                  "Time to pass before server-client connection is considered broken.", 7,
                  "Network", "TCPIPTimeOut", 2000.0, 100.0, 60000.0, 100.0, ""));

  // Data server
  Row(120, -1,
      SOptionItem("Data server", "Data server that receives streamed data in real time.", 0, "", "",
                  ""));
  Row(121, 120,
      SOptionItem("TCPIP address", "Address of data server.", 2, "Network", "DataServerIP",
                  "localhost"));
  Row(122, 120,
      SOptionItem("TCPIP port", "TCPIP port of data server.", 6, "Network", "DataServerPort", 3129,
                  0, 2147483647));
  Row(123, 120,
      SOptionItem("Station ID",
                  "Identificator of Corvane acquisition server. Allows data server to distinguish "
                  "between different data sources.",
                  6, "Network", "StationID", 1, 0, 2147483647));
  Row(124, 120,
      SOptionItem("Data header", "Unique string included in all data packets for sequrity.", 2,
                  "Network", "DataServerHeader", kDataServerHeader));
  Row(125, 120,
      SOptionItem("Data protocol", "Protocol of data packets.", 21, "Network", "DataServerProtocol",
                  0, 0, 0));

  // MATLAB interface
  Row(126, -1, SOptionItem("MATLAB interface", "", 0, "", "", ""));
  Row(127, 126,
      SOptionItem("Initialization script",
                  "Script to run when MATLAB started, for example addpath('my directory').", 2,
                  "matlab", "MATLABini", ""));
  Row(128, 126,
      SOptionItem("Closing script", "Script to run when MATLAB is closed.", 2, "matlab",
                  "MATLABclose", ""));
  Row(129, 126,
      SOptionItem("Data variable", "Variable in MATLAB environment representing data.", 2, "matlab",
                  "MATLABvar", "X"));
  Row(130, 126,
      SOptionItem("Buttons",
                  "Buttons for interactive data processing accessible through MATLAB form.", 0, "",
                  "", ""));
  Row(131, 130, SOptionItem("First button caption", "", 2, "matlab", "button1cap", "First button"));
  Row(132, 130,
      SOptionItem("First button script", "Script of the first button.", 2, "matlab",
                  "button1script", kPlotScript));
  Row(133, 130,
      SOptionItem("Second button caption", "", 2, "matlab", "button2cap", "Second button"));
  Row(134, 130,
      SOptionItem("Second button script", "Script of the second button.", 2, "matlab",
                  "button2script", kPlotScript));
  Row(135, 130, SOptionItem("Third button caption", "", 2, "matlab", "button3cap", "Third button"));
  Row(136, 130,
      SOptionItem("Third button script", "Script of the third button.", 2, "matlab",
                  "button3script", kPlotScript));
  Row(137, 130,
      SOptionItem("Fourth button caption", "", 2, "matlab", "button4cap", "Fourth button"));
  Row(138, 130,
      SOptionItem("Fourth button script", "Script of the fourth button.", 2, "matlab",
                  "button4script", kPlotScript));
  Row(139, 130, SOptionItem("Fifth button caption", "", 2, "matlab", "button5cap", "Fifth button"));
  Row(140, 130,
      SOptionItem("Fifth button script", "Script of the fifth button.", 2, "matlab",
                  "button5script", kPlotScript));
  Row(141, 130, SOptionItem("Sixth button caption", "", 2, "matlab", "button6cap", "Sixth button"));
  Row(142, 130,
      SOptionItem("Sixth button script", "Script of the sixth button.", 2, "matlab",
                  "button6script", kPlotScript));
  Row(143, 126,
      SOptionItem("Before Timed Saving script",
                  "MATLAB script to be executed for Timed Save before experiment.", 2, "matlab",
                  "MATLABTSbefore", "p = {};"));
  Row(144, 126,
      SOptionItem("For Each Timed Saving script",
                  "MATLAB script to be executed for each Timed Save.", 2, "matlab", "MATLABTSeach",
                  "p{end+1} = X;"));
  Row(145, 126,
      SOptionItem("Before During Scan saving script",
                  "MATLAB script to be executed before During Scan started.", 2, "matlab",
                  "MATLABISbefore", "p = {};"));
  Row(146, 126,
      SOptionItem("For each During Scan saving script",
                  "MATLAB script to be executed for each During Scan save.", 2, "matlab",
                  "MATLABISeach", "p{end+1} = X;"));
  Row(147, 126,
      SOptionItem(
          "After During Scan saving script",
          "MATLAB script to be executed after experiment to finish During Scan acquisition.", 2,
          "matlab", "MATLABISafter", ""));
  Row(148, 126,
      SOptionItem("After experiment script",
                  "MATLAB script to be executed at the end of experiment.", 2, "matlab",
                  "MATLABAEfinal", kPlotScript));

  // Logging
  Row(164, -1, SOptionItem("Logging", "Options for event's logging.", 0, "", "", ""));
  Row(165, 164,
      SOptionItem("Client log file", "Corvane client log file.", 22, "logging", "ClientLogFile",
                  "CorvaneClient.log", "*.log"));
  Row(166, 164,
      SOptionItem("Server log file", "Corvane server log file.", 22, "logging", "ServerLogFile",
                  "CorvaneServer.log", "*.log"));
  Row(167, 164,
      SOptionItem("Display log in window", "Display log in window.", 3, "logging", "Log2Window",
                  true));
  Row(168, 164,
      SOptionItem("Stream log to file", "Stream log to file.", 3, "logging", "Log2File", true));
  Row(169, 164,
      SOptionItem("Append file",
                  "Do not overwrite log created during previous program run but append to it.", 3,
                  "logging", "AppendFile", false));
  Row(170, 164,
      SOptionItem("Stop on error", "Terminate experiment if any error occured.", 3, "logging",
                  "StopOnError", true));
  Row(171, 164,
      SOptionItem("Messages displayed", "Number of last messages to display in the log window.", 6,
                  "logging", "QueueSize", 100, 20, 2000));
  Row(172, 164,
      SOptionItem("Message format", "Parts shown in each log line.", 23, "logging", "ShowFlags", 5,
                  0, 2147483647));
  Row(173, 164,
      SOptionItem("Message priority",
                  "Display only messages with priority including and above selected.", 24,
                  "logging", "Priority", 1, 0, 2));
  Row(174, 164,
      SOptionItem("Priority exceptions", "Always show messages from these senders.", 25, "logging",
                  "exceptions", 0, 0, 0));

  // Log senders offered for the priority exceptions.
  Items[174].Choices = {"SACQDIG",      "SCompiler",    "SDemon",      "SDemonThread",
                        "SDummyDevice", "SExperiment",  "SNIDAQ",      "SNIVISA",
                        "Corvane",      "Spectrometer", "SVirtChannel"};
}
