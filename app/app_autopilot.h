// The autopilot of the headless demo: presses the main window's own buttons
// as a user would (Start, Take Photo, Record, then Record again to finish),
// takes a screenshot of the window with the live picture, prints the paths of
// the photo, the recording and the screenshot, and closes the window.
#pragma once

class CvelmoDlg;

// Starts the sequence on the window's event loop; `record_ms` is how long
// the recording runs.
void app_autopilot_start(CvelmoDlg* dialog, int record_ms = 3000);
