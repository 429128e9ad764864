// Opening a folder in the desktop's file browser. Tests put an opener of
// their own in place of the desktop's.
#pragma once

#include <QString>

#include <functional>

// Takes the folder and the file to select in it (may be empty); false when
// it could not open them.
using FolderOpener = std::function<bool(const QString& folder, const QString& file)>;

// Replaces the opener; an empty one restores the desktop's (xdg-open
// through QDesktopServices).
void folder_opener_set(FolderOpener opener);

// Opens `folder`; false when nothing could open it.
bool folder_opener_open(const QString& folder);

// Opens `folder` with `file` (a path inside it) selected, where the file
// manager offers that (org.freedesktop.FileManager1); else as
// folder_opener_open. An empty `file` opens the folder alone.
bool folder_opener_show(const QString& folder, const QString& file);
