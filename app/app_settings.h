// What velmo remembers between runs, in velmo/velmo.conf inside the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config): the last camera
// address used or picked, the media folder, the main window's size and
// place, whether the picture keeps its aspect and whether link health is
// shown. The command line's --camera and --media-dir win over what is
// remembered.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct AppOptions;

enum class AppSetting {
  Camera,          // QString: dotted IPv4 address
  MediaFolder,     // QString: absolute folder
  WindowGeometry,  // QByteArray: QWidget::saveGeometry of the main window
  KeepAspect,      // bool
  LinkHealth,      // bool
};

struct AppSettings {
  QString camera;  // empty: none remembered
  QString media_folder;  // empty: none remembered
  QByteArray window_geometry;  // empty: the window opens where its template puts it
  bool keep_aspect = false;  // stretch over the panel, as the camera's viewer always did
  bool link_health = true;
};

// The settings file; its folder need not exist yet.
QString app_settings_path();

// What is remembered; defaults for what is missing or unreadable. An address
// that is no IPv4 address is dropped.
AppSettings app_settings_load();

// Remembers one value at once, so that nothing is lost when the program is
// ended by a signal or a crash. The file is replaced whole: a write that
// fails (a full disk) leaves it as it was.
void app_settings_write(AppSetting key, const QVariant& value);

// Fills in what the command line left open: the remembered camera unless
// --camera (or --demo, which runs its own camera) chose one, and the
// remembered media folder unless --media-dir chose one.
void app_settings_apply(const AppSettings& saved, AppOptions* options);
