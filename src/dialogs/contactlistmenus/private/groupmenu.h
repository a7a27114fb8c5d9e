#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

class KivContact;

// Moves a contact to another roster group, to none, to the hidden group or to a new one.
class GroupMenu : public QMenu {
    Q_OBJECT

public:
    explicit GroupMenu(QWidget *parent);

    // Rebuilds the entries for the contact; nothing happens while the menu is open.
    void updateMenu(KivContact *contact);

    // Asks for the name of a new group; returns a null text when cancelled. Tests replace it.
    using NameQuestion = std::function<QString()>;
    void setNameQuestion(const NameQuestion &question);

signals:
    void groupActivated(const QString &groupName);

public slots:
    void actionActivated();
    void createNewGroup();

private:
    void addGroup(const QString &text, const QString &groupName, bool checked);

    QPointer<KivContact> contact_;
    NameQuestion nameQuestion_;
};
