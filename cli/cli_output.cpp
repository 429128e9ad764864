/*
 * Writes UTF-8 text and compact one-line JSON to a FILE, each followed by a line feed, and flushes
 * at once so output and standard error interleave in order.
 */
#include "cli_output.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>

void cli_print_text(FILE* out, const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (!bytes.endsWith('\n')) bytes.append('\n');
  fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
  fflush(out);
}

void cli_print_json(FILE* out, const QJsonObject& object) {
  QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
  bytes.append('\n');
  fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
  fflush(out);
}

// Decodes the path bytes with Qt's file-name codec.
QString cli_path_text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
