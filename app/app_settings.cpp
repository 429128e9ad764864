#include "app_settings.h"

#include <arpa/inet.h>

#include <QSettings>
#include <QStandardPaths>

#include "app_args.h"

namespace {

const char* key_name(AppSetting key) {
  switch (key) {
    case AppSetting::Camera: return "camera/address";
    case AppSetting::MediaFolder: return "media/folder";
    case AppSetting::WindowGeometry: return "window/geometry";
    case AppSetting::KeepAspect: return "picture/keep_aspect";
    case AppSetting::LinkHealth: return "picture/link_health";
  }
  return "";
}

bool is_ipv4(const QString& text) {
  QByteArray bytes = text.toLatin1();
  in_addr addr{};
  return !text.isEmpty() && bytes.size() < 32 && inet_pton(AF_INET, bytes.constData(), &addr) == 1;
}

}  // namespace

QString app_settings_path() {
  // Read anew each time (QSettings' own user path is fixed at its first use),
  // so that a changed XDG_CONFIG_HOME counts.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velmo/velmo.conf");
}

AppSettings app_settings_load() {
  QSettings file(app_settings_path(), QSettings::IniFormat);
  AppSettings settings;
  QString camera = file.value(key_name(AppSetting::Camera)).toString();
  if (is_ipv4(camera)) settings.camera = camera;
  settings.media_folder = file.value(key_name(AppSetting::MediaFolder)).toString();
  settings.window_geometry = file.value(key_name(AppSetting::WindowGeometry)).toByteArray();
  settings.keep_aspect = file.value(key_name(AppSetting::KeepAspect), settings.keep_aspect).toBool();
  settings.link_health = file.value(key_name(AppSetting::LinkHealth), settings.link_health).toBool();
  return settings;
}

void app_settings_write(AppSetting key, const QVariant& value) {
  QSettings file(app_settings_path(), QSettings::IniFormat);
  file.setValue(key_name(key), value);
  file.sync();
}

void app_settings_apply(const AppSettings& saved, AppOptions* options) {
  if (!options->camera_given && !options->demo && !saved.camera.isEmpty()) options->camera = saved.camera.toStdString();
  if (options->media_dir.empty() && !saved.media_folder.isEmpty()) options->media_dir = saved.media_folder.toStdString();
}
