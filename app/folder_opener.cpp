#include "folder_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

FolderOpener& current_opener() {
  static FolderOpener opener;
  return opener;
}

}  // namespace

void folder_opener_set(FolderOpener opener) { current_opener() = std::move(opener); }

void folder_opener_open(const QString& folder) {
  if (current_opener()) {
    current_opener()(folder);
    return;
  }
  // The result is not reported: the desktop tells the user itself when it
  // cannot open the folder.
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
