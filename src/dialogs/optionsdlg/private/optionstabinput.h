#pragma once

#include "languagemanager.h"
#include "optionstab.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

class OptInputUI;
class QTreeWidgetItem;

// The "Input" tab of Messages: the message field's growth, automatic capitals, and the
// spell checker with its dictionaries, which Apply loads and unloads at once.
class OptionsTabInput : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabInput(QObject *parent);
    ~OptionsTabInput() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private slots:
    void itemToggled(bool on);
    void itemChanged(QTreeWidgetItem *item, int column);

private:
    void loadSelectedLanguages();
    void fillDictionaryList();
    void syncCheckMarks();

    QPointer<OptInputUI> w;
    QSet<LanguageManager::LangId> availableLanguages;
    QSet<LanguageManager::LangId> defaultLanguages;
    QSet<LanguageManager::LangId> selection;
};
