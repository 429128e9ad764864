/*
 * Builds the main window's keys and context menu, and shows the list of keys.
 * window_actions_create puts the control dialogs' entries first, then makes each key action
 * through one helper that hangs it on the window and, when asked, in the menu. Media folder, the
 * list of keys and About are menu entries only. The returned struct only holds pointers; the
 * window connects them to what they do. window_actions_show_shortcuts builds a rich-text table of
 * keys and shows it in a modal box.
 */
#include "window_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <utility>

#include "window_text.h"

WindowActions window_actions_create(QWidget* window, QMenu* menu, const ControlDialogHooks& hooks) {
  // The settings and the search for cameras come first.
  control_dialogs_add_menu_entries(menu, window, hooks);
  menu->addSeparator();
  // Keys of the whole window: they work whichever button has the focus, and
  // the focused button does not see them (a shortcut takes the key press
  // before the button would click on Space).
  auto key = [window, menu](const QString& text, const QKeySequence& shortcut, bool in_menu) {
    auto* action = new QAction(text, window);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(false);  // holding Space takes one photo
    window->addAction(action);
    if (in_menu) menu->addAction(action);
    return action;
  };
  WindowActions a{};
  a.take_photo = key(WindowText::tr("Take Photo"), QKeySequence(Qt::Key_Space), false);
  a.record = key(WindowText::tr("Record / Stop Record"), QKeySequence(Qt::Key_R), false);
  a.playback = key(WindowText::tr("Playback"), QKeySequence(Qt::CTRL | Qt::Key_O), false);
  a.fullscreen = key(WindowText::tr("Full screen picture"), QKeySequence(Qt::Key_F11), true);
  a.fullscreen->setCheckable(true);
  a.keep_aspect = key(WindowText::tr("Keep the picture's aspect"), QKeySequence(Qt::Key_A), true);
  a.keep_aspect->setCheckable(true);
  a.link_health = key(WindowText::tr("Show link health"), QKeySequence(Qt::Key_I), true);
  a.link_health->setCheckable(true);
  // Entries without a key come from the menu's addAction, so the menu owns them and they fire only
  // from the menu.
  a.media_folder = menu->addAction(WindowText::tr("Media folder…"));
  a.export_share = key(WindowText::tr("Export for sharing…"), QKeySequence(Qt::CTRL | Qt::Key_E), true);
  menu->addSeparator();
  a.new_window = key(WindowText::tr("New window"), QKeySequence(Qt::CTRL | Qt::Key_N), true);
  menu->addSeparator();
  a.shortcuts = menu->addAction(WindowText::tr("Keyboard shortcuts"));
  menu->addSeparator();
  a.about = menu->addAction(WindowText::tr("&About velmo..."));
  // Tags About with the same command id that on_sys_command's mask recognises, so the menu entry
  // and the system command can take one path.
  a.about->setData(SYSCMD_ABOUT);
  return a;
}

void window_actions_show_shortcuts(QWidget* parent) {
  const std::pair<QString, QString> rows[] = {
      {WindowText::tr("Space"), WindowText::tr("Take Photo")},
      {WindowText::tr("R"), WindowText::tr("Record / Stop Record")},
      {WindowText::tr("F11, double click on the picture"), WindowText::tr("the picture full screen (Esc leaves it)")},
      {WindowText::tr("A"), WindowText::tr("keep the picture's aspect, or stretch it")},
      {WindowText::tr("I"), WindowText::tr("show or hide the link health over the picture")},
      {WindowText::tr("Ctrl+O"), WindowText::tr("Playback: open the media folder")},
      {WindowText::tr("Ctrl+E"), WindowText::tr("export the last recording for sharing (MP4)")},
      {WindowText::tr("Ctrl+N"), WindowText::tr("a new window for another camera")},
      {WindowText::tr("Ctrl+,"), WindowText::tr("the camera's settings")},
      {WindowText::tr("Ctrl+F"), WindowText::tr("find cameras")},
      {WindowText::tr("Enter, Esc"), WindowText::tr("close the window")},
  };
  QString table = QStringLiteral("<table cellspacing=\"4\">");
  // Both cells are HTML-escaped, so a translated caption with `<` or `&` cannot break the rich
  // text; nowrap keeps each key name on one line.
  for (const auto& [keys, what] : rows) {
    table += QStringLiteral("<tr><td style=\"white-space:nowrap\"><b>%1</b></td><td style=\"white-space:nowrap\">%2</td></tr>")
                 .arg(keys.toHtmlEscaped(), what.toHtmlEscaped());
  }
  table += QStringLiteral("</table>");
  // exec blocks until OK; the box lives on the stack and goes away when the function returns.
  QMessageBox box(QMessageBox::NoIcon, WindowText::tr("Keyboard shortcuts"), table, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::RichText);
  box.exec();
}
