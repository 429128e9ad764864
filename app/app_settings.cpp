#include "app_settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "app_args.h"
#include "log.h"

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

// Whether a value read back from the file is the one written: the file
// keeps byte arrays as such and everything else as text.
bool same_value(const QVariant& read, const QVariant& written) {
  if (written.typeId() == QMetaType::QByteArray) return read.toByteArray() == written.toByteArray();
  return read.toString() == written.toString();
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
  // QSettings does not notice every write of its file that fails: on a full
  // disk it put a cut file in place of the whole one. So the new file is
  // written beside the old one, read back, flushed to the disk, and only then
  // put in the old one's place.
  const QString path = app_settings_path();
  QDir().mkpath(QFileInfo(path).path());
  QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
  bool ok = temp.open();
  const QByteArray file = QFile::encodeName(temp.fileName());
  if (ok) {
    temp.close();
    QSettings old(path, QSettings::IniFormat);
    QMap<QString, QVariant> wanted;
    for (const QString& name : old.allKeys()) wanted.insert(name, old.value(name));
    wanted.insert(QString::fromLatin1(key_name(key)), value);
    {
      QSettings fresh(temp.fileName(), QSettings::IniFormat);
      for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) fresh.setValue(it.key(), it.value());
      fresh.sync();
      ok = fresh.status() == QSettings::NoError;
    }
    // Read back under another name: QSettings would answer for the name it
    // wrote from what it meant to write.
    const QByteArray check = file + ".check";
    ok = ok && link(file.constData(), check.constData()) == 0;
    if (ok) {
      QSettings written(QFile::decodeName(check), QSettings::IniFormat);
      ok = written.status() == QSettings::NoError && written.allKeys().size() == wanted.size();
      for (auto it = wanted.cbegin(); ok && it != wanted.cend(); ++it) {
        ok = same_value(written.value(it.key()), it.value());
      }
      unlink(check.constData());
    }
  }
  if (ok) {
    int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && std::rename(file.constData(), QFile::encodeName(path).constData()) == 0;
    if (ok) temp.setAutoRemove(false);  // it is the settings file now
  }
  if (!ok) LOG_WARN("settings: %s could not be written; it keeps what it had\n", qPrintable(path));
}

void app_settings_apply(const AppSettings& saved, AppOptions* options) {
  if (!options->camera_given && !options->demo && !saved.camera.isEmpty()) options->camera = saved.camera.toStdString();
  if (options->media_dir.empty() && !saved.media_folder.isEmpty()) options->media_dir = saved.media_folder.toStdString();
}
