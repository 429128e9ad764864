/*
 * Adds the main window's two control dialog entries and runs each dialog modally on the stack, so
 * a dialog and its channel or search live only for one exec call. The settings action copies just
 * the camera and picture-size hooks, while the find action takes all the hooks. The address check
 * parses with inet_pton within the kept length.
 */
#include "control_dialogs.h"

#include <arpa/inet.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>


#include "cmd_dialog.h"
#include "find_cameras_dialog.h"

void control_dialogs_add_menu_entries(QMenu* menu, QWidget* window, ControlDialogHooks hooks) {
  auto* settings = new QAction(QCoreApplication::translate("ControlDialogs", CONTROL_SETTINGS_ENTRY), menu);
  settings->setShortcut(QKeySequence(QString::fromLatin1(CONTROL_SETTINGS_SHORTCUT)));
  // The hooks are called on each trigger, so the dialog gets the current camera and size. A
  // missing hook gives an empty address or size.
  QObject::connect(settings, &QAction::triggered, window, [window, camera = hooks.camera, size = hooks.picture_size] {
    control_dialogs_run_settings(window, camera ? camera() : QString(), size ? size() : QSize());
  });

  auto* find = new QAction(QCoreApplication::translate("ControlDialogs", CONTROL_FIND_ENTRY), menu);
  find->setShortcut(QKeySequence(QString::fromLatin1(CONTROL_FIND_SHORTCUT)));
  // The hooks are moved in here only after the settings lambda above has copied what it needs.
  QObject::connect(find, &QAction::triggered, window,
                   [window, hooks = std::move(hooks)] { control_dialogs_run_find_cameras(window, hooks); });

  menu->addAction(settings);
  menu->addAction(find);
  // The shortcuts work while the menu is closed.
  window->addAction(settings);
  window->addAction(find);
}

void control_dialogs_run_settings(QWidget* window, const QString& camera, QSize picture) {
  // The dialog lives on the stack only while exec runs; its done and its destructor close the
  // channel.
  cmd_Dialog dialog(window, camera, picture);
  dialog.exec();
}

void control_dialogs_run_find_cameras(QWidget* window, const ControlDialogHooks& hooks) {
  // The search base, the camera hook and the picked-address hook are handed to the dialog; the
  // picture-size hook is not used here.
  FindCamerasDialog dialog(window, hooks.search_base, hooks.camera, hooks.address_picked);
  dialog.exec();
}

namespace {

// The longest address kept, with its terminating zero (as the library's
// address buffers hold it).
constexpr int CAMERA_ADDRESS_SIZE = 32;

}  // namespace

void control_dialogs_stop_search() { find_cameras_stop_search(); }

bool control_dialogs_address_valid(const QString& address) {
  QByteArray text = address.trimmed().toLatin1();
  in_addr parsed{};
  return text.size() < CAMERA_ADDRESS_SIZE && inet_pton(AF_INET, text.constData(), &parsed) == 1;
}

