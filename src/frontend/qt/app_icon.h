// The program's icon for the window, its boxes and the task bar.
#ifndef CORVANTH_FRONTEND_QT_APP_ICON_H_
#define CORVANTH_FRONTEND_QT_APP_ICON_H_

#include <QIcon>

namespace corvanth {

// Drawn at each usual size, so small sizes stay sharp; the first call needs
// a QGuiApplication.
QIcon corvanthIcon();

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_QT_APP_ICON_H_
