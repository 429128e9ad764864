// The About box: the icon, the program's name and version (the project's,
// as --version prints it), one line on what it is, and OK. Opened modally
// from the main window's context menu.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};
