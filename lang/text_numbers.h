#pragma once
// The numbers of the language texts that the code asks for by number
// (LangText, LangMessage, the exchange seam's Text). The texts are in
// lang/data/__ML_Tarvon Pro.TXT under [n], in every language; the English
// wording is given here for reference. Texts that windows show by the names
// of their components come from the section index and are not listed.
//
// Header only, without dependencies: the device link builds its messages
// from these numbers without linking the language layer.

// Buttons, the message dialog and the what's-it help.
inline constexpr int kTextOk = 0;
inline constexpr int kTextCancel = 1;
inline constexpr int kTextOkWhatsit = 9;  // "Confirms the values in this window and closes it..."
inline constexpr int kTextHelp = 50;
inline constexpr int kTextDontShowAgain = 164;
// The message dialog's title by its icon: "information", "confirmation",
// "warning", "error", "Stop!", in the order of the icon codes I ? ! X H.
inline constexpr int kTextFirstIconTitle = 165;

// Dates.
inline constexpr int kTextWeekdayLetters = 225;  // "SuMoTuWeThFrSa", two letters a day
// "day" for one, "days" for two to four, "days" for more: three texts on.
inline constexpr int kTextFirstDayWord = 490;
inline constexpr int kTextMonthNames = 859;  // "January;February;..."

// The progress window.
inline constexpr int kTextWaitPlease = 788;  // its caption, after the program's name

// What an exchange shows while it runs, by its mode.
inline constexpr int kTextConnecting = 783;              // load
inline constexpr int kTextSendingChanges = 784;          // apply
inline constexpr int kTextSendingEraseFlash = 785;       // erase flash
inline constexpr int kTextSendingReboot = 786;           // reboot
inline constexpr int kTextSendingFactoryDefaults = 933;  // factory defaults

// How an exchange ended.
inline constexpr int kTextCannotConnect = 761;       // "Cannot connect to Quillbox."
inline constexpr int kTextCannotConnectAgain = 762;  // the same after an earlier failure
inline constexpr int kTextCheckAddress = 763;        // "Check that the buffer at the address *..."
inline constexpr int kTextNoAnswer = 764;            // "Quillbox does not answer."
inline constexpr int kTextSomeChangesMade = 774;     // "Only some of the changes have been made."
// "All changes have been sent, but the last confirmation is missing."
inline constexpr int kTextLastConfirmationMissing = 775;
inline constexpr int kTextCommunicationFailed = 776;  // "Communication with Quillbox failed."
inline constexpr int kTextTcpSetupDisabled = 777;     // "TCP Setup of this Quillbox is disabled."
inline constexpr int kTextLinkLost = 780;             // "The connection to Quillbox was lost."
// "The connection to Quillbox was lost after the change of its network
// settings."
inline constexpr int kTextLinkLostAfterNetworkChange = 781;
inline constexpr int kTextCannotOpenPort = 782;  // "Cannot open the serial port *."
// The same when the user lacks the rights to the port: port, device path,
// group, group.
inline constexpr int kTextPortDenied = 787;
// "Quillbox closed the connection before showing its prompt."
inline constexpr int kTextClosedBeforePrompt = 947;
// The unit closed the connection before its prompt, its own words quoted
// (*): "Quillbox refused the connection: "*"": its IP filter; "TCP Setup of
// this Quillbox is disabled.": its words say so; words that say neither.
inline constexpr int kTextAccessDenied = 961;
inline constexpr int kTextRefusedTcpSetupOff = 948;
inline constexpr int kTextClosedBeforePromptSaying = 949;
// The same right after a restart: "Quillbox restarted and now refuses this
// computer", by what its words (*) say: the IP filter, TCP Setup, neither,
// or without a word.
inline constexpr int kTextRestartedRefusesFilter = 973;
inline constexpr int kTextRestartedRefusesTcpSetup = 974;
inline constexpr int kTextRestartedRefuses = 975;
inline constexpr int kTextRestartedRefusesSilently = 976;
// A restart that was asked for and echoed (the line *) and did not happen:
// "Quillbox did not restart": it showed its prompt again; it kept the link
// open without a word; over the cable, a unit that comes back did not.
inline constexpr int kTextPromptInsteadOfRestart = 968;
inline constexpr int kTextSilentInsteadOfRestart = 969;
inline constexpr int kTextNotBackAfterRestart = 970;
// "* is not an address to connect to": a numeric spelling other than four
// decimal parts without leading zeros.
inline constexpr int kTextBadHostAddress = 971;
// Why the serial port * could not be opened: the path * does not exist, is a
// folder, a regular file, a device but no serial port; the port is busy.
inline constexpr int kTextPortMissing = 962;
inline constexpr int kTextPortIsFolder = 963;
inline constexpr int kTextPortIsFile = 964;
inline constexpr int kTextPortNotSerial = 965;
inline constexpr int kTextPortBusy = 966;  // port only
// No rights, and no group that may read and write it: port, path, owner.
inline constexpr int kTextPortDeniedNoGroup = 967;

// The settings window: values and lists.
inline constexpr int kTextParityNone = 356;
inline constexpr int kTextParityOdd = 357;
inline constexpr int kTextParityEven = 358;
inline constexpr int kTextFlashOff = 731;  // "Flash OFF (change it!)"
inline constexpr int kTextFlowNone = 734;
inline constexpr int kTextFlowXonXoffSingle = 735;
inline constexpr int kTextFlowXonXoffHeartBeat = 736;
inline constexpr int kTextTcpSetupIsDisabled = 748;  // "disabled": the current state
inline constexpr int kTextTcpSetupIsEnabled = 749;   // "enabled"
inline constexpr int kTextTcpSetupDisable = 778;     // "disable": the request
inline constexpr int kTextTcpSetupEnable = 779;      // "enable"
inline constexpr int kTextSettingsCaption = 818;     // "Quillbox settings over *"

// The settings window and the command-line tool: questions and results.
inline constexpr int kTextConfirmEraseFlash = 765;  // "Do you really want to erase all data..."
inline constexpr int kTextFlashErased = 766;        // "The buffer's memory has been erased."
inline constexpr int kTextChanged = 767;            // "changed."
inline constexpr int kTextConfigurationSuccessfully =
    769;  // "Quillbox's configuration successfully"
// "Changing network parameters over TCP may cut the connection."
inline constexpr int kTextNetworkChangeWarning = 771;
inline constexpr int kTextTcpSetupOffWarning = 772;  // "The connection to Quillbox will be lost."
inline constexpr int kTextDisableTcpSetupBox = 773;  // "Disable TCP Setup remote administration"
// "Do you really want to restore the factory defaults?"
inline constexpr int kTextConfirmFactoryDefaults = 932;
inline constexpr int kTextFactoryDefaultsRestored = 934;
inline constexpr int kTextBadAddress = 935;    // "* is not a valid address."
inline constexpr int kTextBadPort = 936;       // "* is not a valid port number."
inline constexpr int kTextNoOwnAddress = 937;  // "The address of this computer could not be found."
inline constexpr int kTextNotTaken = 946;      // "Quillbox did not take every requested value."

// The check after a change (device/change_check.h).
// "Another unit answers at *": address, the MAC shown, the MAC read at the start.
inline constexpr int kTextOtherUnit = 950;
// "After the restart the unit did not show its MAC address: not verified."
inline constexpr int kTextIdentityUnknown = 951;
// "The change is not verified: Quillbox did not show these fields: *"
inline constexpr int kTextNotShown = 952;
// "The unit could not be read after the failure: its settings are unknown."
inline constexpr int kTextUnreadAfterFailure = 953;
// Read again after the failure: "these requested values differ: *".
inline constexpr int kTextReadAfterFailureDiffers = 954;
// Read again after the failure: every requested value shown, the restart
// that puts them in force not confirmed.
inline constexpr int kTextReadAfterFailureAllShown = 955;
// Read again after the failure: the unit shows its settings as before.
inline constexpr int kTextReadAfterFailureNothingTaken = 956;
// "Quillbox took the IP filter; it admits only * (mask *); this computer is
// no longer admitted."
inline constexpr int kTextFilterLockout = 957;
// "Quillbox does not show every requested value: these fields show another
// value: *"
inline constexpr int kTextShowsOtherValue = 958;
// "unknown": a value the unit's screen did not show.
inline constexpr int kTextUnknownValue = 959;
// What a screen reader reads after a field's label: "* (current value)" for
// the unit's value, "* (requested value)" for the one asked for.
inline constexpr int kTextAccessibleCurrent = 1100;
inline constexpr int kTextAccessibleRequested = 1101;
// "The demonstration stays on this computer...", the simulated unit's address.
inline constexpr int kTextDemonstrationStaysHere = 1102;
// Read again after a failure (no restart), "the unit did not show its MAC
// address: not verified".
inline constexpr int kTextIdentityUnknownReadAgain = 977;
// "Quillbox's configuration has been changed. The link failed once during
// the change; read again, the unit shows every requested value."
inline constexpr int kTextLinkFailedOnceAllShown = 978;
// "Quillbox already holds these values. Nothing was sent."
inline constexpr int kTextAlreadyHolds = 979;

// The wizard and the command-line tool.
inline constexpr int kTextSetupModePlastic =
    721;                                         // how to switch the plastic model into setup mode
inline constexpr int kTextSetupModeMetal = 722;  // the same with the metal model's DIP switch
inline constexpr int kTextNoChangesMade = 753;   // "No changes made in Quillbox's configuration..."
inline constexpr int kTextConfigurationChanged =
    754;  // "Quillbox's configuration has been changed..."
// "The changes take effect only after the program reboots Quillbox..."
inline constexpr int kTextRebootToApply = 755;
inline constexpr int kTextStillInSetupMode = 756;  // "Quillbox is still in RS232 Setup mode..."
inline constexpr int kTextRebooted = 758;          // "Quillbox has been rebooted successfully."
// Over TCP: "Quillbox has been restarted. It ... answers again at *."
inline constexpr int kTextRestartedOverTcp = 960;
// "The change was not written to the change log." * (the file and why)
inline constexpr int kTextChangeNotRecorded = 984;
// "Switch the power off, set DIP switch No. 1 back to OFF..."
inline constexpr int kTextSwitchBackByHand = 759;

// The guide's search for units ("Find units...").
inline constexpr int kTextFindProgress = 987;    // "Looking for Quillbox units...", tried, answered
inline constexpr int kTextFindAnsweredOn = 989;  // "Answered on port * in *:"
inline constexpr int kTextFindColumnAddress = 990;  // "IP address"
inline constexpr int kTextFindColumnMac = 991;      // "MAC address"
inline constexpr int kTextFindColumnAnswer = 992;   // "Firmware or answer"
inline constexpr int kTextFindIpFilter = 993;  // "Refuses: its IP filter keeps this computer out"
inline constexpr int kTextFindTcpSetupOff = 994;  // "Refuses: its TCP Setup is off"
inline constexpr int kTextFindNoUnit = 995;       // "The port accepted, but no Quillbox answered"
inline constexpr int kTextFindNothing = 996;      // "No Quillbox answered.", port, networks
inline constexpr int kTextFindNoNetwork = 997;    // "There is no network to search."
inline constexpr int kTextFindBadNetworks = 998;  // "The networks to search are not valid." *

// The Units window (TWUN), its plan (TWUP) and its settings form (TWUF):
// the captions, the choice of the network identity (a check box's caption).
inline constexpr int kTextUnitsCaption = 1000;          // "Quillbox units"
inline constexpr int kTextUnitsSettingsCaption = 1085;  // "Settings to apply"
inline constexpr int kTextPlanCaption = 1099;           // "Plan of the change"
inline constexpr int kTextNetChangesToo = 1089;
// The settings form's ticks, one a key of set, download to tcpsetup in the
// order of the settings table (the component keys name them; 1200 ... 1211).
inline constexpr int kTextUnitsSummary = 1016;      // "* units, * selected"
inline constexpr int kTextUnitsProgress = 1017;     // "* of * done"
inline constexpr int kTextUnitsFinished = 1018;     // "Done: *" (the counts)
inline constexpr int kTextUnitsSelectFirst = 1019;  // "Select the units first."
// The seven states as the window names them, in the order of fleet::TOutcome's
// names: changed, unchanged, would change, failed, unverified, skipped, not
// contacted.
inline constexpr int kTextStateChanged = 1020;
inline constexpr int kTextStateUnchanged = 1021;
inline constexpr int kTextStateWouldChange = 1022;
inline constexpr int kTextStateFailed = 1023;
inline constexpr int kTextStateUnverified = 1024;
inline constexpr int kTextStateSkipped = 1025;
inline constexpr int kTextStateNotContacted = 1026;
// The reasons of fleet/reasons.h as the Units window names them.
inline constexpr int kTextReasonNoAnswer = 1027;
inline constexpr int kTextReasonIpFilter = 1028;
inline constexpr int kTextReasonTcpSetupOff = 1029;
inline constexpr int kTextReasonRefusesTcp = 1030;
inline constexpr int kTextReasonRefusedValue = 1031;
inline constexpr int kTextReasonLostLine = 1032;
inline constexpr int kTextReasonNotShown = 1033;
inline constexpr int kTextReasonOtherUnit = 1034;
inline constexpr int kTextReasonNotRestarted = 1035;
inline constexpr int kTextReasonLockedOut = 1036;
inline constexpr int kTextReasonNotOffered = 1037;
inline constexpr int kTextReasonNoBackup = 1038;
inline constexpr int kTextReasonFileError = 1039;
inline constexpr int kTextReasonInterrupted = 1040;
inline constexpr int kTextReasonCancelled = 1041;
inline constexpr int kTextReasonMaxFail = 1042;
inline constexpr int kTextReasonSkippedByCanary = 1043;
inline constexpr int kTextReasonInternal = 1044;
inline constexpr int kTextReasonNoMenu = 1045;
inline constexpr int kTextReasonConnectRefused = 943;
inline constexpr int kTextReasonLocalLimit = 944;
inline constexpr int kTextReasonNoReturn = 945;
inline constexpr int kTextReasonNotRestorable = 972;
inline constexpr int kTextReasonAddressTaken = 980;
inline constexpr int kTextReasonSameMac = 981;
inline constexpr int kTextReasonNoRow = 982;
inline constexpr int kTextReasonPoolEmpty = 983;
inline constexpr int kTextReasonOutputClosed = 1212;
// A serial unit's: its port busy, missing, not for this user, no serial
// port; its adapter pulled out.
inline constexpr int kTextReasonPortBusy = 938;
inline constexpr int kTextReasonPortMissing = 939;
inline constexpr int kTextReasonPortDenied = 940;
inline constexpr int kTextReasonNotAPort = 941;
inline constexpr int kTextReasonUnplugged = 942;
// The table's columns after address and MAC address (990, 991): firmware,
// model, speed, data bits, parity, stop bits, flow control, IP address
// (990), subnet mask, gateway, data port, TCP setup, IP filter, state,
// reason, action, time.
inline constexpr int kTextColumnAddress = 1046;
inline constexpr int kTextColumnFirmware = 1047;
inline constexpr int kTextColumnModel = 1048;
inline constexpr int kTextColumnSpeed = 1049;
inline constexpr int kTextColumnDataBits = 1050;
inline constexpr int kTextColumnParity = 1051;
inline constexpr int kTextColumnStopBits = 1052;
inline constexpr int kTextColumnFlow = 1053;
inline constexpr int kTextColumnMask = 1054;
inline constexpr int kTextColumnGateway = 1055;
inline constexpr int kTextColumnDataPort = 1056;
inline constexpr int kTextColumnTcpSetup = 1057;
inline constexpr int kTextColumnIpFilter = 1058;
inline constexpr int kTextColumnState = 1059;
inline constexpr int kTextColumnReason = 1060;
inline constexpr int kTextColumnAction = 1061;
inline constexpr int kTextColumnTime = 1062;
// What a row's last action was: read, back up, apply, restore, check (the
// plan's reading), the settings window, a search, a hosts file, a backup file.
inline constexpr int kTextActionRead = 1063;
inline constexpr int kTextActionBackup = 1064;
inline constexpr int kTextActionApply = 1065;
inline constexpr int kTextActionRestore = 1066;
inline constexpr int kTextActionCheck = 1067;
inline constexpr int kTextActionSettings = 1068;
inline constexpr int kTextActionSearch = 1069;
inline constexpr int kTextActionHosts = 1070;
inline constexpr int kTextActionBackupFile = 1071;
inline constexpr int kTextModelPlastic = 1072;
inline constexpr int kTextModelMetal = 1073;
inline constexpr int kTextAllColumns = 1006;
// The plan: "* of * units would change:", its columns (setting, now, then,
// units), the guards' refusals.
inline constexpr int kTextPlanChanges = 1075;
inline constexpr int kTextPlanColumnKey = 1076;
inline constexpr int kTextPlanColumnFrom = 1077;
inline constexpr int kTextPlanColumnTo = 1078;
inline constexpr int kTextPlanColumnUnits = 1079;
inline constexpr int kTextPlanRefusals = 1080;
inline constexpr int kTextPlanNothing = 1091;  // "Nothing to change." (no unit would change)
// Files: "The file cannot be read." *, "The file cannot be written." *.
inline constexpr int kTextUnitsFileUnread = 1090;
inline constexpr int kTextUnitsFileUnwritten = 1092;
// "Restore the selected units from the backups in *?", with the choice of
// the network identity (1089).
inline constexpr int kTextRestoreQuestion = 1095;
inline constexpr int kTextUnitsBadSetting = 1096;  // "The setting is not valid." *
