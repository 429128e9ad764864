// How velmo-cli writes: texts in UTF-8, each ending in a line feed, and the
// --json results as one JSON object on one line.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <string>

// `text` and a line feed when it does not end in one.
void cli_print_text(FILE* out, const QString& text);

// `object` in compact JSON, then a line feed.
void cli_print_json(FILE* out, const QJsonObject& object);

// A file name as JSON holds it: its bytes as UTF-8 text.
QString cli_path_text(const std::string& path);
