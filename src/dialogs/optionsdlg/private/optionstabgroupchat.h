#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>

#include <functional>

class GeneralGroupchatUI;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The "Groupchat" tab of Messages: highlighted words, nick colouring and its palette, and
// which joins, status changes and kicks group chats show.
class OptionsTabGroupchat : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabGroupchat(QObject *parent);
    ~OptionsTabGroupchat() override;

    QWidget *widget() override;

    // A 16 x 16 picture of the colour a name or "#" code stands for, outlined in black.
    static QPixmap colorSwatch(const QString &color);

public slots:
    void applyOptions() override;
    void restoreOptions() override;

    void addNickColor(const QString &color);
    void addGCHighlight();
    void removeGCHighlight();
    void addGCNickColor();
    void removeGCNickColor();
    void chooseGCNickColor();
    void displayGCNickColor();
    void selectedGCNickColor(QListWidgetItem *item);
    void updateWidgetsState();

private:
    // The text typed into the edit becomes a new entry; the edit empties for the next.
    void addTypedEntry(QLineEdit *edit, const std::function<void(const QString &)> &add);
    void removeCurrentEntry(QListWidget *list);

    QPointer<GeneralGroupchatUI> w;
    OptionWidgetTable table;
};
