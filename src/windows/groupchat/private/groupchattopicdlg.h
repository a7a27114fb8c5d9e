#pragma once

#include "languagemanager.h"

#include <QtCore/QMap>
#include <QtWidgets/QDialog>

class QComboBox;
class QTabWidget;

// Edits the room's subject in several languages at once: one tab per language, each a
// plain-text editor, and a small dialog that adds a language.
class GroupchatTopicDlg : public QDialog {
    Q_OBJECT

public:
    explicit GroupchatTopicDlg(QWidget *parent);
    ~GroupchatTopicDlg() override;

    void setTopics(const QMap<LanguageManager::LangId, QString> &topics);
    QMap<LanguageManager::LangId, QString> topics() const;
    void addLanguageTab(const LanguageManager::LangId &id, const QString &text);
    // The open add-language dialog, null when none.
    QDialog *addLanguageDialog() const;
    QTabWidget *tabs() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void openAddLanguage();
    void addLanguageAccepted();
    void fillScriptsAndCountries();

    class Private;
    Private *d;
};
