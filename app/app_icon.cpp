#include "app_icon.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's
// initialiser in the enclosing one.
static void init_app_resources() { Q_INIT_RESOURCE(velmo); }

QIcon app_icon() {
  static bool loaded = false;
  if (!loaded) {
    init_app_resources();
    loaded = true;
  }
  return QIcon(QStringLiteral(":/velmo/velmo.png"));
}
