// Opening a folder in the desktop's file browser. Tests put an opener of
// their own in place of the desktop's.
#pragma once

#include <QString>

#include <functional>

using FolderOpener = std::function<void(const QString& folder)>;

// Replaces the opener; an empty one restores the desktop's (xdg-open
// through QDesktopServices).
void folder_opener_set(FolderOpener opener);

void folder_opener_open(const QString& folder);
