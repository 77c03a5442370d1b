// Loading Qt's translations of its own texts.
#include "frontend/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvanth {

// Maps the player's language to the base name of Qt's own translation file, then loads and
// installs that file so Qt's standard texts follow the language; installQtTranslations treats the
// empty name returned for US English as nothing to load.
QString qtTranslationName(Language language) {
  switch (language) {
    case Language::korean: return QStringLiteral("qtbase_ko");
    case Language::japanese: return QStringLiteral("qtbase_ja");
    case Language::traditionalChinese: return QStringLiteral("qtbase_zh_TW");
    case Language::simplifiedChinese: return QStringLiteral("qtbase_zh_CN");
    case Language::usEnglish: break;
  }
  return QString();
}

QTranslator* installQtTranslations(QCoreApplication* application, Language language,
                                   const QString& directory) {
  QString name = qtTranslationName(language);
  if (name.isEmpty()) return nullptr;
  QString from = directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                     : directory;
  auto* translator = new QTranslator(application);
  // A failed load deletes the translator at once rather than leaving it as an idle child of the
  // application.
  if (!translator->load(name, from)) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace corvanth
