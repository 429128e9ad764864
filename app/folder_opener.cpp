/*
 * Opens a folder in a file browser by one of three routes, tried in order: a replaceable opener
 * kept in a function-local static, then the session-bus ShowItems call that selects a file, then
 * QDesktopServices on the folder alone.
 */
#include "folder_opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace {

FolderOpener& current_opener() {
  // Made on first use and shared by every call; while it holds an empty function, the desktop's
  // routes are used.
  static FolderOpener opener;
  return opener;
}

// Asks the desktop's file manager, over the session bus, to show `file`
// selected; false when none answers.
bool show_item(const QString& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  // Blocks the calling thread for at most 2000 ms while it waits for the reply.
  QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void folder_opener_set(FolderOpener opener) { current_opener() = std::move(opener); }

bool folder_opener_open(const QString& folder) { return folder_opener_show(folder, QString()); }

bool folder_opener_show(const QString& folder, const QString& file) {
  // A set opener takes over wholly: the desktop routes are not tried even when it returns false.
  if (current_opener()) return current_opener()(folder, file);
  if (!file.isEmpty() && show_item(file)) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
