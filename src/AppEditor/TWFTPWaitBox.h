// The wait box of the FTP windows: "ID_WAITDIALOG", a child of the window
// that runs the operations, shown modally while a worker runs and ended by
// that window's bus handler when the result arrives.
#pragma once

class wxDialog;
class wxWindow;

wxDialog* TWLoadFTPWaitBox(wxWindow* parent);
// Centres the box and runs it until TWEndFTPWaitBox.
void TWShowFTPWaitBox(wxDialog* box);
// Ends the box when it runs (a result can outlast a box the user closed).
void TWEndFTPWaitBox(wxDialog* box);
