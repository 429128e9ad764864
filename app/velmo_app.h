// The application object: Qt's application, with the start routine that
// runs the main window until it closes.
#pragma once

#include <QApplication>

#include "app_args.h"

class CvelmoApp : public QApplication {
 public:
  CvelmoApp(int& argc, char** argv);

  // Chooses the language, sets up what the options and the remembered
  // settings ask for (media folder, camera address, demo camera, the
  // window's place), runs the main window modally and tears down again.
  // The program's exit status.
  int init_instance(const AppOptions& options);
};
