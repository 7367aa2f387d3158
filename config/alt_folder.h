#pragma once
// The program folder redirection of start-up: a program file with a
// three-character base name (other than "QOR") takes its program folder from
// the key AppPath of section ALT in "Alt.ini" beside it, when that folder
// exists. Nothing happens for the normal name QBSetup.
void RedirectProgramFolder();
