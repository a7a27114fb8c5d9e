#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QStringList>

class QTranslator;

// Finds the program's and the toolkit's translations and installs the chosen one.
class TranslationManager : public QObject {
    Q_OBJECT

public:
    using VarList = QList<QPair<QString, QString>>;

    static TranslationManager *instance();
    ~TranslationManager() override;

    QString currentLanguage() const { return currentLanguage_; }
    // The current language as an XML language tag (pt_BR gives pt-BR); empty for the C
    // locale or a name that makes no language tag.
    QString xmlLanguage() const;
    // ("en", "English") followed by every language with a "kiv_" translation file.
    VarList availableTranslations() const;
    void loadTranslation(const QString &language);
    static QStringList translationDirs();

private:
    TranslationManager();

    QString currentLanguage_ = QStringLiteral("en");
    // The English plural forms, beneath every other translation.
    QTranslator *pluralsTranslator_;
    QTranslator *programTranslator_;
    QTranslator *qtTranslator_;
};

bool loadQtTranslation(const QString &language, const QString &dir, QTranslator *translator);
