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
// "Quillbox refused the connection: "Access denied."": its IP filter.
inline constexpr int kTextAccessDenied = 961;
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
// One line of each command for the list, then each command's own text, in
// the order of the tool's table of commands (show, set, script,
// factory-defaults, erase-flash, reboot, discover, backup, apply, help).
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
// Exit status 0, 1, 2, 3, 4 and 128 + a signal, one text each.
inline constexpr int kTextHelpFirstExit = 1530;
// The environment variables: LANGUAGE, LC_ALL/LC_MESSAGES/LANG, XDG_CONFIG_HOME.
inline constexpr int kTextHelpFirstEnvironment = 1540;
// What each example of the help does, in the order of the tool's examples.
inline constexpr int kTextHelpFirstExample = 1550;

// qbsetup-cli's own messages (the engine's are above).
// script: the unit could not be read, the lines are those for a unit that
// holds none of the values; the unit holds every value already.
inline constexpr int kTextScriptWithoutTheUnit = 1600;
inline constexpr int kTextNothingToChange = 1601;
