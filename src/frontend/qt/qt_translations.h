// Qt's own texts (the standard buttons OK, Yes, No, ...) in the player's
// language, from the translations Qt installs with itself.
#ifndef CORVANTH_FRONTEND_QT_QT_TRANSLATIONS_H_
#define CORVANTH_FRONTEND_QT_QT_TRANSLATIONS_H_

#include <QString>

#include "client/message_catalog.h"

class QCoreApplication;
class QTranslator;

namespace corvanth {

// The name of Qt's translation file for a language ("qtbase_ko"); empty for
// US English, which needs none.
QString qtTranslationName(Language language);

// Loads that file from Qt's translations directory, or from directory when
// it is not empty, and installs it; application owns the translator that is
// returned. Null when there is nothing to load or the file is missing: Qt's
// English texts stay then.
QTranslator* installQtTranslations(QCoreApplication* application, Language language,
                                   const QString& directory = QString());

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_QT_QT_TRANSLATIONS_H_
