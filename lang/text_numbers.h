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
inline constexpr int kTextLastIconTitle = 169;

// Dates.
inline constexpr int kTextWeekdayLetters = 225;  // "SuMoTuWeThFrSa", two letters a day
// "day" for one, "days" for two to four, "days" for more.
inline constexpr int kTextFirstDayWord = 490;
inline constexpr int kTextLastDayWord = 492;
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
// Over the cable a unit that never showed its prompt is most likely not in
// its setup mode: how to switch the plastic model into it (naming the metal
// model's switch too), and the metal model.
inline constexpr int kTextNotInSetupModePlastic = 1300;
inline constexpr int kTextNotInSetupModeMetal = 1301;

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
// The seven states and the reasons are named in the window as the tool
// names them (fleet/fleet.cpp's states, fleet/reasons.cpp).
// The reasons of fleet/reasons.h in a few words (a table's cell, a report).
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
inline constexpr int kTextReasonBadUsage = 2068;  // "command line refused"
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

// qbsetup-cli's help (--help, help COMMAND, COMMAND --help): headings, the
// line of each command, each command's and each option's text, the keys of
// set, and the closing sections. Texts are wrapped by the tool.
inline constexpr int kTextHelpUsage = 1400;     // "Usage:"
inline constexpr int kTextHelpUsageOr = 1401;   // "or:"
inline constexpr int kTextHelpCommands = 1402;  // "Commands:"
inline constexpr int kTextHelpKeys = 1403;      // "Keys of set, script and apply (KEY=VALUE):"
inline constexpr int kTextHelpOptions = 1404;   // "Options:"
inline constexpr int kTextHelpOutput = 1405;    // "Output:"
inline constexpr int kTextHelpExitStatus = 1406;
inline constexpr int kTextHelpSerialPorts = 1407;
inline constexpr int kTextHelpEnvironment = 1408;
inline constexpr int kTextHelpFiles = 1409;
inline constexpr int kTextHelpExamples = 1410;
inline constexpr int kTextHelpSeeAlso = 1411;
inline constexpr int kTextHelpReportBugs = 1412;      // "Report bugs to *: ...", the address
inline constexpr int kTextHelpIntro = 1413;           // what the tool is, after the usage lines
inline constexpr int kTextHelpTry = 1414;             // "Try qbsetup-cli --help ..."
inline constexpr int kTextHelpCommandOptions = 1415;  // "Options of *:", a command
inline constexpr int kTextHelpGeneralOptions = 1416;  // "Options of every command:"
inline constexpr int kTextHelpReasons = 1417;         // "Reasons (...):"
// One line of each command for the list, then each command's own text, in
// the order of the tool's table of commands (show, set, script,
// factory-defaults, erase-flash, reboot, discover, backup, apply, help, provision, log).
inline constexpr int kTextHelpFirstSummary = 1420;
inline constexpr int kTextHelpFirstCommand = 1440;
// Each option's text, in the order of the tool's table of options.
inline constexpr int kTextHelpFirstOption = 1460;
// Each key's text, in the order of the settable rows of the settings table.
inline constexpr int kTextHelpFirstKey = 1500;
// The bodies of the closing sections: output (* the folder of the schemas),
// the two paragraphs on serial ports, files, see also.
inline constexpr int kTextHelpOutputBody = 1520;
inline constexpr int kTextHelpSerialRights = 1521;
inline constexpr int kTextHelpSerialSetupMode = 1522;
inline constexpr int kTextHelpFilesBody = 1523;  // * the folder of the schemas
inline constexpr int kTextHelpSeeAlsoBody = 1524;
// Exit status 0, 1, 2, 3, 4, 128 + a signal and 141, one text each.
inline constexpr int kTextHelpFirstExit = 1530;
// The environment variables: LANGUAGE, LC_ALL/LC_MESSAGES/LANG, XDG_CONFIG_HOME,
// XDG_STATE_HOME.
inline constexpr int kTextHelpFirstEnvironment = 1540;
// What each example of the help does, in the order of the tool's examples.
inline constexpr int kTextHelpFirstExample = 1550;

// qbsetup-cli's own messages (the engine's are above).
// script: the unit could not be read, the lines are those for a unit that
// holds none of the values; the unit holds every value already.
inline constexpr int kTextScriptWithoutTheUnit = 1600;
inline constexpr int kTextNothingToChange = 1601;
// "y,yes": the answers that say yes to a question (besides y and yes)
inline constexpr int kTextYesWords = 1602;
inline constexpr int kTextYesNo = 1603;         // "[y/N]": the choice after a question
inline constexpr int kTextNotConfirmed = 1604;  // "not confirmed (give --yes to skip the question)"
// "bad value for *: "*" (expected *)": an option or key, the value, what it takes
inline constexpr int kTextBadValue = 1605;
inline constexpr int kTextDidYouMean = 1606;      // "(did you mean *?)": the nearest word
inline constexpr int kTextUnknownCommand = 1607;  // "unknown command *"
// "give exactly one of --tcp HOST[:PORT] and --serial PORT"
inline constexpr int kTextGiveTcpOrSerial = 1608;
inline constexpr int kTextNoCommand = 1609;      // "no command given"
inline constexpr int kTextWorksOnlyWith = 1610;  // "* works only with *": an option, the commands
inline constexpr int kTextNeedsAKey = 1611;      // "* needs at least one KEY=VALUE"
inline constexpr int kTextTakesNoArguments = 1612;  // "* takes no arguments: "*""
inline constexpr int kTextSerialOnly = 1613;     // "* works only over the serial cable (--serial)"
inline constexpr int kTextTakesNoValue = 1614;   // "option * takes no value: "*""
inline constexpr int kTextUnknownOption = 1615;  // "unknown option *"
inline constexpr int kTextNeedsAValue = 1616;    // "option * needs a value"
inline constexpr int kTextHelpTakesOne = 1617;   // "help takes one command: "*""
inline constexpr int kTextVirtualTerminal = 1618;     // "virtual terminal"
inline constexpr int kTextAccessMask = 1619;          // "access mask"
inline constexpr int kTextAsTheGuideProposes = 1620;  // "as the guide proposes, also:"
inline constexpr int kTextNothing = 1621;             // "(nothing)"
// "the device does not show every requested value:"
inline constexpr int kTextNotEveryValueShown = 1622;
// "the exchange with the device was interrupted (*); the link is closed": the signal
inline constexpr int kTextInterrupted = 1623;
inline constexpr int kTextBadTcpPort = 1624;     // "bad port in --tcp: "*""
inline constexpr int kTextBadTcpAddress = 1625;  // "bad address in --tcp: "*""
inline constexpr int kTextModelWords = 1626;     // "plastic or metal"
inline constexpr int kTextLangWords = 1627;      // "cz, cs, en or sk"
inline constexpr int kTextEmptyPort = 1628;      // "empty port name in *": the option
inline constexpr int kTextEmptyFile = 1629;      // "empty file name in *": the option
inline constexpr int kTextEmptyValue = 1630;     // "empty value for *": the option
inline constexpr int kTextExpectedPort = 1631;   // "a port 1..65535"
inline constexpr int kTextExpectedUnits = 1632;  // "a number of units from 1"
// "* does not work with *": an option, the command
inline constexpr int kTextDoesNotWorkWith = 1640;
inline constexpr int kTextNoCommandWord = 1641;  // "no command": in place of the command there
// "--hosts works with show, backup and apply, not with *": the command
inline constexpr int kTextHostsWorksWith = 1642;
// "* takes one *: "*"": the command, what it takes, the second one given
inline constexpr int kTextTakesOne = 1643;
inline constexpr int kTextNeeds = 1644;  // "* needs *": the command, what it takes
// "discover searches a network: give no --tcp, --serial or --hosts"
inline constexpr int kTextDiscoverSearches = 1645;
// "--report, --only, --retry, --canary and --max-fail work with show, backup and apply"
inline constexpr int kTextFleetOptionsOnly = 1646;
// "give exactly one of --tcp HOST[:PORT], --serial PORT and --hosts FILE"
inline constexpr int kTextGiveOneLink = 1647;
// "--only picks units of a hosts file: give --hosts FILE"
inline constexpr int kTextOnlyNeedsHosts = 1648;
// "bad state in --only: "*" (expected changed, unchanged, would-change, failed, unverified,
// skipped or not-contacted, or reason=REASON)": the state given
inline constexpr int kTextBadState = 1649;
// "a number of units from 1, or a share 1%..100%"
inline constexpr int kTextExpectedMaxFail = 1650;
// "--hosts - and apply - cannot both read standard input"
inline constexpr int kTextStdinTwice = 1651;
// "--port is for --hosts and discover; give --tcp HOST:PORT"
inline constexpr int kTextPortForHosts = 1652;
inline constexpr int kTextUnitsFoundOne = 1653;    // "* unit found": the number (1)
inline constexpr int kTextUnitsFoundFew = 1654;    // "* units found": the number (2 to 4)
inline constexpr int kTextUnitsFoundMany = 1655;   // "* units found": the number (any other)
inline constexpr int kTextAtAddressesOne = 1656;   // "at * address": the number (1)
inline constexpr int kTextAtAddressesFew = 1657;   // "at * addresses": the number (2 to 4)
inline constexpr int kTextAtAddressesMany = 1658;  // "at * addresses": the number (any other)
inline constexpr int kTextRefusingCount = 1659;  // "* refusing administration over TCP": the number
// "no unit of * is *: nothing to do": the hosts file, the states
inline constexpr int kTextNothingToDo = 1660;
// "*: per-unit values are for apply, not for *": the hosts file, the command
inline constexpr int kTextPerUnitForApply = 1661;
// "* not reached; trying again in * s (* of *)": the unit, the pause, the try, the tries
inline constexpr int kTextRetrying = 1662;
// "bad network * (expected A.B.C.D/N; an address is four decimal parts 0..255 without leading
// zeros)": the network as given
inline constexpr int kTextBadNetworkBlock = 1700;
// "bad network * (a block from /16 to /32; an address is four decimal parts 0..255 without leading
// zeros)"
inline constexpr int kTextBadNetworkBits = 1701;
// "bad network * (expected A.B.C.D-E, E the last octet; an address is four decimal parts 0..255
// without leading zeros)"
inline constexpr int kTextBadNetworkRange = 1702;
// "bad network * (the last octet E must be from D to 255; an address is four decimal parts 0..255
// without leading zeros)"
inline constexpr int kTextBadNetworkEnd = 1703;
// "bad network * (expected A.B.C.D, A.B.C.D-E or A.B.C.D/N; an address is four decimal parts
// 0..255 without leading zeros)"
inline constexpr int kTextBadNetwork = 1704;
inline constexpr int kTextUnknownKey = 1710;    // "unknown key "*"": the key
inline constexpr int kTextUnknownKeyIn = 1711;  // "unknown key "*" in "*"": the key, the argument
inline constexpr int kTextExpectedKeyValue = 1712;  // "expected KEY=VALUE: "*"": the argument
inline constexpr int kTextExpectedAddress = 1713;   // "a dotted IPv4 address"
// "a dotted IPv4 address without leading zeros"
inline constexpr int kTextExpectedAddressNoZeros = 1714;
inline constexpr int kTextExpectedOneOf = 1715;       // "one of *": the values, comma-separated
inline constexpr int kTextExpectedPortNumber = 1716;  // "a port number *": the range
inline constexpr int kTextOr = 1717;  // "or": between the last two of several values
// "access=* over TCP turns the unit's IP filter on: it then admits only *": the value twice
inline constexpr int kTextAccessGuard = 1718;
// "this computer reaches the unit from *": its addresses
inline constexpr int kTextReachesTheUnitFrom = 1719;
// "this computer reaches the units from *": its addresses
inline constexpr int kTextReachesTheUnitsFrom = 1720;
inline constexpr int kTextFilterKeepsOut = 1721;  // "which the filter would keep out"
inline constexpr int kTextGiveYes = 1722;         // "give --yes"
// "changing * ("*") over TCP needs --net-changes": the key, the value
inline constexpr int kTextNeedsNetChanges = 1723;
inline constexpr int kTextNotOffered = 1724;  // "the device does not offer it"
// "bad value for *: "*" (*)": the key, the value, why
inline constexpr int kTextBadValueWhy = 1725;
// "tcpsetup=off over TCP ends remote administration of the device; give --yes"
inline constexpr int kTextTcpSetupOffGuard = 1726;
inline constexpr int kTextMaskWord = 1727;  // "mask": the access mask beside its value
// "*: requested *, the device shows *": the key, the value asked for, the value shown
inline constexpr int kTextRequestedShows = 1728;
// "*: requested *, not shown by the device: unverified": the key, the value asked for
inline constexpr int kTextRequestedUnseen = 1729;
inline constexpr int kTextNestedTooDeeply = 1730;  // "nested too deeply"
inline constexpr int kTextNotJson = 1731;          // "not valid JSON"
inline constexpr int kTextKeyTwice = 1732;         // "the key "*" is given twice": the key
inline constexpr int kTextNotAnObject = 1733;      // "not a JSON object"
// "*: bad value for *: * (expected a text or a whole number)": the file, the key, the value
inline constexpr int kTextBadFileValue = 1740;
inline constexpr int kTextUnknownFileKey = 1741;   // "*: unknown key "*"": the file, the key
inline constexpr int kTextExpectedSetKeys = 1742;  // "(expected keys of set: *)": the keys
inline constexpr int kTextNoSettings = 1743;       // "*: no settings to apply": the file
// "*: * (expected one JSON object)": the file, why
inline constexpr int kTextExpectedOneObject = 1744;
// "*: no backups (files named by a MAC address, as backup writes them)": the folder
inline constexpr int kTextNoBackups = 1745;
// "interrupted during the change: what the unit holds now was not read"
inline constexpr int kTextInterruptedChange = 1746;
// "the unit was not restarted out of its setup mode: *": what the engine told
inline constexpr int kTextNotRestarted = 1747;
inline constexpr int kTextNoBackupFor = 1748;  // "no backup for MAC *": the MAC address
// "*: ip=* would go to every one of the * units: an address is one unit's; give each unit its own
// (per-unit values in the hosts file)": the file, the address, how many units
inline constexpr int kTextIpToEveryUnit = 1749;
// "ip=* is given to both * and *: an address is one unit's": the address, the two units
inline constexpr int kTextIpTwice = 1750;
// "*: * and * both hold ip=*": the folder, the two files, the address
inline constexpr int kTextIpInTwoBackups = 1751;
// "*: cannot be written (*)": the file or folder, why
inline constexpr int kTextCannotBeWritten = 1752;
inline constexpr int kTextNotAFolder = 1753;  // "not a folder"
// "the unit shows no usable MAC address ("*"), so its backup has no name": what it shows
inline constexpr int kTextNoUsableMac = 1754;
// "shows the MAC address of *; * keeps that unit's backup": the other unit, the file
inline constexpr int kTextSameMacAs = 1755;
inline constexpr int kTextNotAPlainFile = 1756;  // "* is not a plain file; left alone": the path
inline constexpr int kTextSaved = 1757;          // "saved *": the file
// "a JSON line needs "host" with a host name or address"
inline constexpr int kTextJsonNeedsHost = 1760;
inline constexpr int kTextBadHost = 1761;  // "bad host *": the host as given
// "bad port * (expected 1..65535)": the port as given
inline constexpr int kTextBadHostPort = 1762;
// ""settings" must be a JSON object of keys of set"
inline constexpr int kTextSettingsNotObject = 1763;
// "bad value for *: * (expected a text or a whole number)": the key, the value
inline constexpr int kTextBadValueOfKey = 1764;
// "bad host * (expected HOST[:PORT])": the host as given
inline constexpr int kTextBadHostLine = 1765;
// "*: unknown column * (expected port, model, keys of set, or the columns of a report)": where,
// the column
inline constexpr int kTextCsvColumn = 1767;
// "*: the column * is given twice": where, the column
inline constexpr int kTextCsvColumnTwice = 1766;
// "*: * cells, but the header has *": where, the cells, the header's
inline constexpr int kTextCsvCells = 1768;
// "*: * skipped: it is listed with an error": where, the unit
inline constexpr int kTextSkippedError = 1769;
inline constexpr int kTextSkippedTwice = 1770;   // "*: * skipped: listed before": where, the unit
inline constexpr int kTextStandardInput = 1771;  // "standard input": in place of a file name
inline constexpr int kTextIsAFolder = 1772;      // "*: is a folder": the file
inline constexpr int kTextLargerThan = 1773;     // "*: larger than * KiB": the file, the size
inline constexpr int kTextNoUnitsListed = 1774;  // "*: no units listed": the file
inline constexpr int kTextCannotBeRead = 1775;   // "*: cannot be read (*)": the file, why
// "no such file or folder": why a file cannot be opened
inline constexpr int kTextNoSuchFile = 1780;
inline constexpr int kTextPermissionDenied = 1781;  // "permission denied"
inline constexpr int kTextNoSpace = 1782;           // "no space left on the device"
inline constexpr int kTextReadOnlyFs = 1783;        // "read-only file system"
inline constexpr int kTextIsFolderWhy = 1784;       // "is a folder"
inline constexpr int kTextNotFolderWhy = 1785;      // "a part of the path is not a folder"
// "* changed": how many units ended so (the summary)
inline constexpr int kTextCountChanged = 1800;
inline constexpr int kTextCountUnchanged = 1801;     // "* unchanged"
inline constexpr int kTextCountFailed = 1802;        // "* failed"
inline constexpr int kTextCountWouldChange = 1803;   // "* would change"
inline constexpr int kTextCountUnverified = 1804;    // "* unverified"
inline constexpr int kTextCountSkipped = 1805;       // "* skipped"
inline constexpr int kTextCountNotContacted = 1806;  // "* not contacted"
inline constexpr int kTextStateChanged = 1810;       // "changed": how one unit ended (text output)
inline constexpr int kTextStateUnchanged = 1811;     // "unchanged"
inline constexpr int kTextStateFailed = 1812;        // "failed"
inline constexpr int kTextStateWouldChange = 1813;   // "would change"
inline constexpr int kTextStateUnverified = 1814;    // "unverified"
inline constexpr int kTextStateSkipped = 1815;       // "skipped"
inline constexpr int kTextStateNotContacted = 1816;  // "not contacted"
// "failed": before the units that ended so (the summary)
inline constexpr int kTextListFailed = 1820;
inline constexpr int kTextListUnverified = 1821;           // "unverified"
inline constexpr int kTextListNotContacted = 1822;         // "not contacted"
inline constexpr int kTextListSkipped = 1823;              // "skipped"
inline constexpr int kTextProgressDone = 1830;             // "*/* done": units done, units
inline constexpr int kTextProgressSlowest = 1831;          // "slowest * (* s)": the unit, seconds
inline constexpr int kTextNotContactedInterrupted = 1840;  // "not contacted: interrupted"
// "not contacted: the failure limit of * was reached (--max-fail)": the limit
inline constexpr int kTextNotContactedLimit = 1841;
// "not contacted: the canary unit did not end changed or unchanged"
inline constexpr int kTextNotContactedCanary = 1842;
// "not contacted: the * canary units did not all end changed or unchanged": how many
inline constexpr int kTextNotContactedCanaries = 1843;
inline constexpr int kTextInternalError = 1844;  // "internal error: *": what went wrong
// "--report *: give a name ending in .csv or .jsonl": the file
inline constexpr int kTextReportName = 1845;
// "--report *: not a plain file (*); left alone": the file, what it is
inline constexpr int kTextReportNotPlain = 1846;
// "--report *: its folder * cannot be written (*)": the file, its folder, why
inline constexpr int kTextReportFolder = 1847;
// "refuses administration over TCP: "Access denied." (an IP filter that keeps this computer out)"
inline constexpr int kTextRefusesAccessDenied = 1850;
// "refuses administration over TCP: TCP/IP setup is Off"
inline constexpr int kTextRefusesTcpSetupOff = 1851;
// "refuses administration over TCP: it closes the session at once (an IP filter that keeps this
// computer out)"
inline constexpr int kTextRefusesAtOnce = 1852;
// "refuses administration over TCP: it closes the session before its prompt (TCP/IP setup is Off)"
inline constexpr int kTextRefusesBeforePrompt = 1853;
// "* has host bits set; searching *": the network given, the block searched
inline constexpr int kTextHostBits = 1854;
inline constexpr int kTextNoUnitAnswered = 1855;   // "no unit answered"
inline constexpr int kTextDiscoverAddress = 1856;  // "HOST": the heading of discover's first column
inline constexpr int kTextExpectedNumber = 1734;   // "a number *": the range
// "cannot write "*" for * into a command": the value, the key
inline constexpr int kTextCannotWrite = 1735;
inline constexpr int kTextTakesNothing = 1736;  // "nothing: * takes no value": the key
// "not derived: the unit did not show its *": a field (kTextField...)
inline constexpr int kTextNotDerived = 1633;
inline constexpr int kTextFieldDownloadMethod = 1634;  // "download method"
inline constexpr int kTextFieldAccessAddress = 1635;   // "access address"
inline constexpr int kTextFieldXPorts = 1636;          // "X port pair"
inline constexpr int kTextFieldYPorts = 1637;          // "Y port pair"
// "* line had been typed into the device; it may hold it, so what it holds is unverified; see it
// with: *": 1, the command that shows the unit
inline constexpr int kTextLineTypedBeforeInterrupt = 1638;
// "* lines had been typed into the device; it may hold them, so what it holds is unverified; see
// it with: *": how many, the command that shows the unit
inline constexpr int kTextLinesTypedBeforeInterrupt = 1639;
inline constexpr int kTextFieldAccessMask = 1665;  // "access mask": as the unit did not show it
// "a serial row has no service port: *": the port given
inline constexpr int kTextSerialRowNoPort = 1776;
// "bad model * (expected plastic or metal)": the model given
inline constexpr int kTextBadModel = 1777;
// "*: the serial port * is named before, at *: one unit a port": where, the port, where before
inline constexpr int kTextPortNamedBefore = 1778;
inline constexpr int kTextEmptyHost = 1779;  // "an empty host"
// "a numeric address must be four decimal parts 0..255 without leading zeros (A.B.C.D): which unit
// this spelling reaches cannot be told"
inline constexpr int kTextNumericSpelling = 1786;
inline constexpr int kTextEmptyFolder = 1666;  // "empty folder name in *": the option
// "bad --pool item * (*; expected addresses, ranges such as 10.0.0.20-40 and blocks, comma-
// separated)": the item, why
inline constexpr int kTextBadPoolItem = 1900;
inline constexpr int kTextPoolTwice = 1901;  // "--pool names * twice": the address
// "--pool: * is no address for a unit": the address
inline constexpr int kTextPoolNoUnitAddress = 1902;
inline constexpr int kTextPoolTooLarge = 1903;  // "--pool: more than 65536 addresses"
inline constexpr int kTextPoolEmpty = 1904;     // "--pool: no addresses"
// "*: the header needs one column mac (then keys of set: mac,ip,gateway,...)": where
inline constexpr int kTextRowsHeader = 1905;
// "*: unknown column * (expected mac or keys of set)": where, the column
inline constexpr int kTextRowsColumn = 1906;
// "*: the column * is given twice": where, the column
inline constexpr int kTextRowsColumnTwice = 1907;
// "*: bad MAC address * (expected six pairs such as 00:20:4A:8C:11:05)": where, the cell
inline constexpr int kTextBadMac = 1908;
inline constexpr int kTextRowNoMac = 1909;  // "*: no MAC address in the row": where
// "*: * has a row before, at *": where, the MAC address, where before
inline constexpr int kTextMacRowBefore = 1910;
// "*: ip=* is given before, at *: an address is one unit's": where, the address, where before
inline constexpr int kTextIpGivenBefore = 1911;
inline constexpr int kTextRowsNoHeader = 1912;  // "*: no header (mac,KEY,...)": the file
// "--state * is in use by another provision run: one run a pool": the file
inline constexpr int kTextStateInUse = 1914;
// "--state *: not a plain file; left alone": the file
inline constexpr int kTextStateNotPlain = 1915;
// "expected {"units": [...]}, the record of a pool"
inline constexpr int kTextStateNotRecord = 1916;
// "a unit without a MAC address of its own: *": the entry
inline constexpr int kTextStateNoMac = 1917;
inline constexpr int kTextStateIpTwice = 1918;  // "ip * is recorded for two units": the address
// "ip=* was given to * (*)": the address, the MAC address, the record
inline constexpr int kTextIpGivenTo = 1919;
// "provision needs DESIRED, --units FILE.csv or --pool: nothing to set"
inline constexpr int kTextProvisionNothing = 1920;
// "*: ip=* would go to every unit plugged in: an address is one unit's; give each its own (--units
// FILE.csv, --pool)": the file, the address
inline constexpr int kTextIpToEveryPlugged = 1921;
// "*: ip=* of * was given to * (*): an address is one unit's": the file, the address, its MAC, the
// other MAC, the record
inline constexpr int kTextRowIpGivenTo = 1922;
inline constexpr int kTextPoolNoneFree = 1923;     // "--pool *: no address is free": the pool
inline constexpr int kTextGivenRecordedIn = 1924;  // "(those given are recorded in *)": the record
inline constexpr int kTextPoolExhausted = 1925;    // "the pool has no free address left"
inline constexpr int kTextSeeFile = 1926;          // "(see *)": the record
// "its MAC address * has no row in *": the MAC address, the file
inline constexpr int kTextNoRowFor = 1927;
inline constexpr int kTextAnnounceAt = 1928;  // "at *": the address the unit got
inline constexpr int kTextUnplugIt = 1929;    // "unplug it"
// "the adapter was unplugged during the change: what the unit holds now was not read"
inline constexpr int kTextUnpluggedDuring = 1930;
// "the adapter was unplugged before any change was typed"
inline constexpr int kTextUnpluggedBefore = 1931;
// "the unit shows no usable MAC address ("*"), so it cannot be told from the others": what it
// shows
inline constexpr int kTextNoUsableMacToTell = 1932;
// "shows the MAC address * of the unit in progress on *: two units cannot share an address": the
// MAC address, the other adapter
inline constexpr int kTextMacInProgress = 1933;
inline constexpr int kTextSkippedWhy = 1934;  // "skipped: *": why
// "* adapter plugged in before the run started left alone (--present takes them; or plug them in
// again): *": the number (1), the adapters
inline constexpr int kTextLeftAloneOne = 1935;
// "* adapters plugged in before the run started left alone (--present takes them; or plug them in
// again): *": the number (2 to 4), the adapters
inline constexpr int kTextLeftAloneFew = 1936;
// "* adapters plugged in before the run started left alone (--present takes them; or plug them in
// again): *": the number (any other), the adapters
inline constexpr int kTextLeftAloneMany = 1937;
inline constexpr int kTextStopping = 1938;  // "stopping"
// "stopping after the unit in progress (Ctrl-C again interrupts it)"
inline constexpr int kTextStoppingAfterOne = 1939;
// "stopping after the * units in progress (Ctrl-C again interrupts them)": how many
inline constexpr int kTextStoppingAfter = 1940;
// "*: plugged in, not taken: the run is ending": the adapter
inline constexpr int kTextNotTakenEnding = 1941;
// "*: plugged in, not taken: --once * units are done": the adapter, the number
inline constexpr int kTextNotTakenDone = 1942;
// "*: no serial port (not a device); left alone": the adapter
inline constexpr int kTextNoSerialPortDevice = 1943;
// "*: no serial port (it leads nowhere); left alone": the adapter
inline constexpr int kTextNoSerialPortNowhere = 1944;
// "*: the port of *, which is in progress; left alone": the adapter, the other adapter
inline constexpr int kTextPortInProgress = 1945;
// "--state * cannot be written (*)": the file, why
inline constexpr int kTextStateCannotWrite = 1946;
// "bad serial port * (expected serial:PORT, such as serial:/dev/ttyUSB0)": the port as given
inline constexpr int kTextBadSerialPort = 1950;
// ""model" is for serial rows ("host": "serial:PORT")"
inline constexpr int kTextModelForSerialRows = 1951;
// "serial ports * and * are one port: two units cannot share a cable": the two names
inline constexpr int kTextOnePort = 1952;
// "a model is for serial rows (serial:PORT)"
inline constexpr int kTextModelColumnForSerial = 1953;
// "--labels *: give a name ending in .csv or .html": the file
inline constexpr int kTextLabelsName = 1954;
// "--labels *: not a plain file; left alone": the file
inline constexpr int kTextLabelsNotPlain = 1955;
// "--labels *: its folder * cannot be written (*)": the file, its folder, why
inline constexpr int kTextLabelsFolder = 1956;
// "--labels *: is there, and is no label sheet of this tool (its first row is not *); give another
// name": the file, the header
inline constexpr int kTextLabelsNoSheet = 1957;
// "--labels *: cannot be written (*)": the file, why
inline constexpr int kTextLabelsCannotWrite = 1958;
inline constexpr int kTextCannotWatch = 1959;  // "cannot watch *: *": the folder, why
// "cannot watch * nor a folder above it: *": the folder, why
inline constexpr int kTextCannotWatchAbove = 1960;
// "provision takes each unit as its adapter is plugged in: give no --tcp, --serial or --hosts"
inline constexpr int kTextProvisionNoLink = 1961;
// "provision takes at most one DESIRED: "*"": the second one given
inline constexpr int kTextProvisionOneDesired = 1962;
// "--check, --diff, --verbose, --only, --retry, --canary, --max-fail and --port do not work with
// provision"
inline constexpr int kTextProvisionOptions = 1963;
// "--state keeps the record of --pool and --units: give one of them"
inline constexpr int kTextStateNeedsPool = 1964;
// "--units - and DESIRED - cannot both read standard input"
inline constexpr int kTextUnitsStdinTwice = 1965;
// "watching *: plug in each unit, in its setup mode, on an adapter of its own; Ctrl-C ends the
// run": the folder
inline constexpr int kTextWatching = 1966;
// "watching *: plug in each unit, in its setup mode, on an adapter of its own, addresses recorded
// in *; Ctrl-C ends the run": the folder, the record
inline constexpr int kTextWatchingRecorded = 1967;
// "to get back in over TCP, over the serial cable: qbsetup-cli --serial PORT set *": the keys that
// let this computer in again
inline constexpr int kTextGetBackIn = 1968;
inline constexpr int kTextLockedOutUnits = 1970;  // "no longer reachable from here (IP filter)"
// "plan: * of * unit would change": the units that would change, all units (1)
inline constexpr int kTextPlanOne = 1971;
// "plan: * of * units would change": the units that would change, all units (2 to 4)
inline constexpr int kTextPlanFew = 1972;
// "plan: * of * units would change": the units that would change, all units (any other)
inline constexpr int kTextPlanMany = 1973;
inline constexpr int kTextPlanMore = 1974;     // "and * more": how many
inline constexpr int kTextOnUnitsOne = 1975;   // "on * unit": the number (1)
inline constexpr int kTextOnUnitsFew = 1976;   // "on * units": the number (2 to 4)
inline constexpr int kTextOnUnitsMany = 1977;  // "on * units": the number (any other)
// "*: bad value for *: * (expected *)": the file, the name, the value, what is expected
inline constexpr int kTextBadFileValueExpected = 1978;
// "*: bad value for *Low/High (expected two port numbers 0..65535)": the file, the name
inline constexpr int kTextBadPortPair = 1979;
// "the change log * cannot be opened: *": the file, why
inline constexpr int kTextChangeLogCannotOpen = 1980;
// "the change log * is not a regular file": the file
inline constexpr int kTextChangeLogNotAFile = 1981;
// "the change log * cannot be written: *": the file, why
inline constexpr int kTextChangeLogCannotWrite = 1982;
inline constexpr int kTextNotRecorded = 1983;  // "the change is not recorded: *": why
inline constexpr int kTextWarning = 1984;      // "warning: *": the warning
// "*: the backup holds *, which this unit's firmware does not offer (it shows *)": the key, the
// backup's value, the unit's
inline constexpr int kTextNotRestorableField = 1985;
inline constexpr int kTextNotRestorable = 1986;  // "not restorable: *": the fields
// "ip=* would go to both * (*) and * (*): an address is one unit's": the address, a unit, whence,
// another unit, whence
inline constexpr int kTextIpToBoth = 1987;
// "ip=* for * (*) is the address of *, listed too, which moves away only after it (list it
// before): two units would hold one address": the address, the unit, whence, the other unit
inline constexpr int kTextIpOfLaterMover = 1988;
// "ip=* for * (*) is the address of *, listed too, which keeps it: two units would hold one
// address": the address, the unit, whence, the other unit
inline constexpr int kTextIpOfKeeper = 1989;
inline constexpr int kTextItsOwnValues = 1990;  // "its own values"
inline constexpr int kTextItShowsSo = 1991;     // "it shows *, so *": the MAC address, the backup
// "* (access=*; this computer reaches it from *)": the unit, the filter, this computer's address
inline constexpr int kTextKeptOutUnit = 1992;
// "the IP filter would keep this computer out of * unit: *; only the serial cable reaches such a
// unit again. Give --yes to change the filters, and --allow-lockout to end with 0 all the same":
// the number (1), the units
inline constexpr int kTextFilterKeepsOutOne = 1993;
// "the IP filter would keep this computer out of * units: *; only the serial cable reaches such a
// unit again. Give --yes to change the filters, and --allow-lockout to end with 0 all the same":
// the number (2 to 4), the units
inline constexpr int kTextFilterKeepsOutFew = 1994;
// "the IP filter would keep this computer out of * units: *; only the serial cable reaches such a
// unit again. Give --yes to change the filters, and --allow-lockout to end with 0 all the same":
// the number (any other), the units
inline constexpr int kTextFilterKeepsOutMany = 1995;
// "not moved to *: interrupted while * still held it": the address, the other unit
inline constexpr int kTextNotMovedInterrupted = 1996;
// "not moved to *: *, which held that address, did not move away (it ended *)": the address, the
// other unit, how it ended
inline constexpr int kTextNotMovedLeaver = 1997;
// "interrupted while the units' MAC addresses were read; nothing was changed"
inline constexpr int kTextInterruptedReadingMacs = 1998;
// "another unit answers at *: it shows the MAC address *, the line of the result was of *; it is
// left alone": the unit, its MAC address, the line's
inline constexpr int kTextOtherUnitAnswers = 1999;
inline constexpr int kTextInterruptedBeforeLoad = 2000;  // "interrupted before the unit was loaded"
// "this computer's limit of open files (*, ulimit -n) was reached before the unit could be tried;
// the unit was not at fault. Give a lower --parallel, or raise the limit": the limit
inline constexpr int kTextLocalLimit = 2001;
// "--parallel * lowered to *: this computer lets a program hold * open files (ulimit -n), about *
// for each unit at a time": asked, lowered to, the limit, files per unit
inline constexpr int kTextParallelLowered = 2002;
// "the key * is given twice ("*")": the key, the second
inline constexpr int kTextSetKeyTwice = 2003;
// "bad reason in --only: "*" (expected *)": the reason given, the reasons
inline constexpr int kTextBadReason = 2004;
// "the backups hold addresses: reading every unit's MAC address first, so that no two units are
// given one"
inline constexpr int kTextReadingMacsFirst = 2005;
inline constexpr int kTextHostIs = 2006;    // "* is *": the name, the address
inline constexpr int kTextSudoFrom = 2007;  // "sudo from *": the user
// "factory defaults restored; what the unit holds now was not read"
inline constexpr int kTextLogFactoryDefaults = 2008;
inline constexpr int kTextAskedNotSeen = 2009;  // "asked; not seen on the unit"
inline constexpr int kTextNotWithLog = 2010;    // "* does not work with log": the option
// "log takes no arguments: "*" (filter with --unit, --since, --until)": the first argument
inline constexpr int kTextLogNoArguments = 2011;
inline constexpr int kTextExpectedUtcTime = 2012;   // "a UTC time YYYY-MM-DD[THH:MM[:SS]]"
inline constexpr int kTextNoChangeRecorded = 2013;  // "no change is recorded yet (*)": the log
// "*: not a record of the change log (*); skipped": file:line, why
inline constexpr int kTextNotALogRecord = 2014;
inline constexpr int kTextRecordsOfOne = 2015;  // "* record of *": the number (1), the log
inline constexpr int kTextRecordsOfFew = 2016;  // "* records of *": the number (2 to 4), the log
// "* records of *": the number (any other), the log
inline constexpr int kTextRecordsOfMany = 2017;
// "The connection was reset before the unit showed its prompt (by the unit or by something on the
// way): no refusal of administration, but no load either."
inline constexpr int kTextResetBeforePrompt = 2018;
// "*: * line skipped: it is listed with an error (the first, *)": the file, the number (1), the
// first
inline constexpr int kTextSkippedErrorLinesOne = 2019;
// "*: * lines skipped: they are listed with an error (the first, *)": the file, the number (2 to
// 4), the first
inline constexpr int kTextSkippedErrorLinesFew = 2020;
// "*: * lines skipped: they are listed with an error (the first, *)": the file, the number (any
// other), the first
inline constexpr int kTextSkippedErrorLinesMany = 2021;
// "*: * line skipped: listed before (the first, *)": the file, the number (1), the first
inline constexpr int kTextSkippedTwiceLinesOne = 2022;
// "*: * lines skipped: listed before (the first, *)": the file, the number (2 to 4), the first
inline constexpr int kTextSkippedTwiceLinesFew = 2023;
// "*: * lines skipped: listed before (the first, *)": the file, the number (any other), the first
inline constexpr int kTextSkippedTwiceLinesMany = 2024;
inline constexpr int kTextInterruptedReading = 2025;  // "*: interrupted while reading": the file
// "*: is a named pipe, not a plain file (give - to read standard input)": the file
inline constexpr int kTextIsANamedPipe = 2026;
// "*: is no plain file (a device); left alone": the file
inline constexpr int kTextIsADevice = 2027;
// "not contacted: standard output was closed"
inline constexpr int kTextNotContactedOutputClosed = 2028;
// "not contacted: standard output could not be written"
inline constexpr int kTextNotContactedOutputFailed = 2029;
// "*: cannot be written (*); it holds the rows before": the file, why
inline constexpr int kTextReportRowsBefore = 2030;
inline constexpr int kTextKindLink = 2031;    // "a symbolic link"
inline constexpr int kTextKindFolder = 2032;  // "a folder"
inline constexpr int kTextKindPipe = 2033;    // "a named pipe"
inline constexpr int kTextKindSocket = 2034;  // "a socket"
inline constexpr int kTextKindDevice = 2035;  // "a device"
// "the trace * is *, left alone; the exchange goes on without it": the file, what it is
inline constexpr int kTextTraceNotPlain = 2036;
// "the trace * cannot be written (*); the exchange goes on without it": the file, why
inline constexpr int kTextTraceCannotWrite = 2037;
// "*: plugged in, not taken: standard output cannot be written": the adapter
inline constexpr int kTextNotTakenOutput = 2038;
// "expected an IPv4 address or a host name, and :PORT"
inline constexpr int kTextExpectedHostAndPort = 2039;
// "bad network list: more than * addresses in all": the most
inline constexpr int kTextBadNetworkList = 2040;
// "standard output was closed before everything was written (its reader is gone); the link is
// closed"
inline constexpr int kTextOutputClosed = 2041;
inline constexpr int kTextOutputFailed = 2042;  // "standard output could not be written (*)": why
inline constexpr int kTextNotContactedCancelled = 2043;  // "not contacted: cancelled"
inline constexpr int kTextNoUnitAddress = 2044;  // "no host and port of the unit" (a backup)
// The choices of a run as its HTML report names them: "check: nothing is sent", "canary: *" (how
// many), "failure limit: *" (the limit), "network changes", "hosts: *" (the hosts file).
inline constexpr int kTextNoteCheck = 2045;
inline constexpr int kTextNoteCanary = 2046;
inline constexpr int kTextNoteMaxFail = 2047;
inline constexpr int kTextNoteNetChanges = 2048;
inline constexpr int kTextNoteHosts = 2049;
// The HTML report: its title "Quillbox units: *" (what was run), the headings and the names of its
// rows and columns: Run, Action, Started, User, Computer, Choice, Units, Host, Service port, MAC
// address, Firmware, State, Reason, Changes, Error, Summary, Ended.
inline constexpr int kTextHtmlTitle = 2050;
inline constexpr int kTextHtmlRun = 2051;
inline constexpr int kTextHtmlAction = 2052;
inline constexpr int kTextHtmlStarted = 2053;
inline constexpr int kTextHtmlUser = 2054;
inline constexpr int kTextHtmlComputer = 2055;
inline constexpr int kTextHtmlChoice = 2056;
inline constexpr int kTextHtmlUnits = 2057;
inline constexpr int kTextHtmlHost = 2058;
inline constexpr int kTextHtmlPort = 2059;
inline constexpr int kTextHtmlMac = 2060;
inline constexpr int kTextHtmlFirmware = 2061;
inline constexpr int kTextHtmlState = 2062;
inline constexpr int kTextHtmlReason = 2063;
inline constexpr int kTextHtmlChanges = 2064;
inline constexpr int kTextHtmlError = 2065;
inline constexpr int kTextHtmlSummary = 2066;
inline constexpr int kTextHtmlEnded = 2067;
// The label view: a label's field for the unit (its adapter or host), the page's title and the
// view's heading; an HTML file of --labels that is no label page of this tool ("--labels *: is
// there, and is no label page of this tool; give another name": the file).
inline constexpr int kTextLabelUnit = 2069;
inline constexpr int kTextLabelsTitle = 2070;
inline constexpr int kTextLabelsHeading = 2071;
inline constexpr int kTextLabelsNoPage = 2072;
// (the end of qbsetup-cli's own messages)

// What each reason of a result means (fleet/reasons.cpp): kTextFirstReason
// for no-answer and one more for each after it in the order of its table
// as it first was, then output-closed (2132) and cancelled (2133).
inline constexpr int kTextFirstReason = 2100;
