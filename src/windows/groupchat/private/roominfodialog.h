#pragma once

#include "discoitem.h"
#include "jid.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class InfoWidget;
class KivAccount;
class QFormLayout;
class QLabel;
class QTabWidget;

// A room's information: what its service discovery tells (name, description, what kind
// of room it is and the figures of its information form), and its card when it has one.
// It shows what the room window knows at once and asks the room again.
class RoomInfoDialog : public QDialog {
    Q_OBJECT

public:
    RoomInfoDialog(KivAccount *account, const XMPP::Jid &room, const QString &title, QWidget *parent);

    // Fills the window from a discovery answer; a room whose answer names a card gets
    // the card's tab.
    void showDiscovery(const XMPP::DiscoItem &item);
    // Asks the room for its discovery now.
    void refresh();

    // The title of a field of the room's information form; empty for fields shown elsewhere.
    static QString fieldTitle(const QString &var, const QString &label);

private:
    void discoveryFinished();
    void addCardTab();

    QPointer<KivAccount> account_;
    XMPP::Jid room_;
    QTabWidget *tabs_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *description_ = nullptr;
    QLabel *features_ = nullptr;
    QFormLayout *form_ = nullptr;
    // The value labels of the information form's rows, replaced by each answer.
    QList<QLabel *> figures_;
    InfoWidget *card_ = nullptr;
};
