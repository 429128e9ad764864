// "New window": another velmo process for another camera. The stream
// library holds one preview per process, so each camera gets a process of
// its own: the program is started again with `--camera ADDRESS --start` and
// the options of this run that the new window needs as well (--media-dir
// when it was given, -v). Tests put a launcher of their own in place of
// starting a process.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Starts `program` with `arguments`, detached; false when it could not.
using ProcessLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Replaces the launcher; an empty one restores QProcess::startDetached.
void new_window_set_launcher(ProcessLauncher launcher);

// The arguments of the new process: `--camera ADDRESS --start`, then
// `passed_on`.
QStringList new_window_arguments(const QString& address, const QStringList& passed_on);

// Starts a new window for `address` (this program's own executable); false
// when the process could not start.
bool new_window_open(const QString& address, const QStringList& passed_on);

// Asks for the new window's camera address, `current` preselected; OK is
// offered only for an IPv4 address. Empty when the person cancelled.
QString new_window_ask_address(QWidget* parent, const QString& current);
