// The autopilot of the headless demo: presses the main window's own buttons
// as a user would (Take Photo before Start, Start, Take Photo, Record, full
// screen while recording, then Record again to finish), opens the settings
// (Reboot asked and cancelled, a short name refused), watches a camera that
// falls silent, searches loopback in Find cameras (Join network asked and
// cancelled), starts on a camera that does not answer, takes a screenshot of
// each state (screen-STATE-LANGUAGE.png in the media folder), prints the paths
// of the photo, the recording and the screenshots, and closes the window.
#pragma once

class CvelmoDlg;

// Starts the sequence on the window's event loop; `record_ms` is how long
// the recording runs.
void app_autopilot_start(CvelmoDlg* dialog, int record_ms = 3000);
