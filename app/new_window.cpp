/*
 * Builds the command line for another run of this program and starts it, either through an
 * installed launcher or detached with QProcess. It also offers a small dialog for choosing the
 * camera address first. The launcher is one function-local static shared by every call. Setting an
 * empty launcher makes new_window_open fall back to startDetached.
 */
#include "new_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "control_dialogs.h"
#include "log.h"
#include "window_text.h"

namespace {

// Created on first use and empty until a launcher is set.
ProcessLauncher& launcher() {
  static ProcessLauncher current;
  return current;
}

}  // namespace

void new_window_set_launcher(ProcessLauncher launcher_fn) { launcher() = std::move(launcher_fn); }

QStringList new_window_arguments(const QString& address, const QStringList& passed_on) {
  QStringList arguments{QStringLiteral("--camera"), address.trimmed(), QStringLiteral("--start"),
                        QStringLiteral("--new-window")};
  arguments += passed_on;
  return arguments;
}

bool new_window_open(const QString& address, const QStringList& passed_on) {
  // The running executable's own path, so the new window runs the same program.
  QString program = QCoreApplication::applicationFilePath();
  QStringList arguments = new_window_arguments(address, passed_on);
  // A set launcher takes over entirely, and its result is returned without logging.
  if (launcher()) return launcher()(program, arguments);
  if (!QProcess::startDetached(program, arguments)) {
    LOG_WARN("could not start %s for the camera %s\n", qPrintable(program), qPrintable(address));
    return false;
  }
  return true;
}

QString new_window_ask_address(QWidget* parent, const QString& current) {
  QDialog dialog(parent);
  dialog.setWindowTitle(WindowText::tr("New window"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(WindowText::tr("Camera address of the new window:"), &dialog));
  auto* edit = new QLineEdit(current, &dialog);
  edit->setObjectName(QStringLiteral("address"));
  // Selected so that typing replaces the current address.
  edit->selectAll();
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(WindowText::tr("Open"));
  buttons->button(QDialogButtonBox::Cancel)->setText(WindowText::tr("Cancel"));
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The address is checked as Start's is.
  auto check = [edit, buttons] {
    buttons->button(QDialogButtonBox::Ok)->setEnabled(control_dialogs_address_valid(edit->text()));
  };
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, check);
  // Run once before exec, so OK starts disabled when `current` is not a valid address.
  check();
  if (dialog.exec() != QDialog::Accepted) return QString();
  // Trimmed as new_window_arguments trims it. A cancel returns an empty string, which
  // open_new_window treats as nothing to do.
  return edit->text().trimmed();
}
