#include "control_dialogs.h"

#include <arpa/inet.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <cstdio>

#include "cmd_dialog.h"
#include "find_cameras_dialog.h"
#include "log.h"
#include "zudared.h"

void control_dialogs_add_menu_entries(QMenu* menu, QWidget* window, ControlDialogHooks hooks) {
  auto* settings = new QAction(QCoreApplication::translate("ControlDialogs", CONTROL_SETTINGS_ENTRY), menu);
  settings->setShortcut(QKeySequence(QString::fromLatin1(CONTROL_SETTINGS_SHORTCUT)));
  QObject::connect(settings, &QAction::triggered, window, [window, size = hooks.picture_size] {
    control_dialogs_run_settings(window, size ? size() : QSize());
  });

  auto* find = new QAction(QCoreApplication::translate("ControlDialogs", CONTROL_FIND_ENTRY), menu);
  find->setShortcut(QKeySequence(QString::fromLatin1(CONTROL_FIND_SHORTCUT)));
  QObject::connect(find, &QAction::triggered, window,
                   [window, hooks = std::move(hooks)] { control_dialogs_run_find_cameras(window, hooks); });

  menu->addAction(settings);
  menu->addAction(find);
  // The shortcuts work while the menu is closed.
  window->addAction(settings);
  window->addAction(find);
}

void control_dialogs_run_settings(QWidget* window, QSize picture) {
  cmd_Dialog dialog(window, picture);
  dialog.exec();
}

void control_dialogs_run_find_cameras(QWidget* window, const ControlDialogHooks& hooks) {
  FindCamerasDialog dialog(window, hooks.search_base, hooks.address_picked);
  dialog.exec();
}

void control_dialogs_stop_search() { find_cameras_stop_search(); }

bool control_dialogs_address_valid(const QString& address) {
  QByteArray text = address.trimmed().toLatin1();
  in_addr parsed{};
  return text.size() < int(sizeof video_ip) && inet_pton(AF_INET, text.constData(), &parsed) == 1;
}

bool control_dialogs_use_address(const QString& address) {
  QByteArray text = address.trimmed().toLatin1();
  if (!control_dialogs_address_valid(address)) {
    LOG_WARN("not an IPv4 address: %s\n", text.constData());
    return false;
  }
  std::snprintf(video_ip, sizeof video_ip, "%s", text.constData());
  std::snprintf(command_ip, sizeof command_ip, "%s", text.constData());
  return true;
}
