// The main window's texts are translated in one context, the window's, in
// whichever of its modules they are said: WindowText::tr("…").
#pragma once

#include <QCoreApplication>

struct WindowText {
  Q_DECLARE_TR_FUNCTIONS(CvelmoDlg)
};
