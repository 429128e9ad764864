// The About box: the icon, the program's name and version, and OK. Opened
// modally from the main window's context menu.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent);
};
