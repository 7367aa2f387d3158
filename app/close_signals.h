#pragma once
// SIGTERM, SIGINT and SIGHUP ask the program to close its main window the
// ordinary way. The handlers only write one byte into a pipe; the program
// watches the pipe's read end in its message loop and does the real work
// there, where it is safe.

// Installs the handlers; returns the pipe's read end (non-blocking), or -1
// when no pipe could be made (the signals then keep their default action).
int InstallCloseSignals();

// Empties the pipe after it became readable; true when a signal came.
bool DrainCloseSignals();
