#include "kivcon.h"

#include "alertmanager.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include <memory>

Q_LOGGING_CATEGORY(lcController, "kivora.controller")

class KivCon::Private {
public:
    std::unique_ptr<Session> session;
    AlertManager *alertManager = nullptr;
    std::unique_ptr<QMenuBar> menuBar;
};

KivCon::KivCon(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->alertManager = new AlertManager(this);
    d->menuBar = std::make_unique<QMenuBar>();
}

KivCon::~KivCon()
{
    // The session's accounts and windows go while the controller is still whole.
    d->session.reset();
    delete d->alertManager;
}

void KivCon::setSession(Session *session)
{
    d->session.reset(session);
}

KivCon::Session *KivCon::session() const
{
    return d->session.get();
}

bool KivCon::init()
{
    return d->session && d->session->init();
}

KivAccount *KivCon::createAccount(const UserAccount &account)
{
    return d->session ? d->session->createAccount(account) : nullptr;
}

AlertManager *KivCon::alertManager() const
{
    return d->alertManager;
}

KivContactList *KivCon::contactList() const
{
    return d->session ? d->session->contactList() : nullptr;
}

QMenuBar *KivCon::menuBar() const
{
    return d->menuBar.get();
}

void KivCon::checkAccountsEmpty()
{
    if (d->session)
        d->session->checkAccountsEmpty();
}

void KivCon::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    if (d->session)
        d->session->setAccountsOrder(accounts);
}

void KivCon::ka_updatedActivity()
{
    if (d->session)
        d->session->accountChanged(sender(), false);
}

void KivCon::ka_updatedAccount()
{
    if (d->session)
        d->session->accountChanged(sender(), true);
}

void KivCon::saveAccounts()
{
    if (d->session)
        d->session->saveAccounts();
}

void KivCon::setStatusFromCommandline(const QString &status, const QString &message)
{
    // The global status that applies it to the accounts is not built yet.
    qCInfo(lcController, "status from the command line: \"%s\" \"%s\"", qPrintable(status), qPrintable(message));
}

void KivCon::openUri(const QString &uri)
{
    // Links open through the accounts' actions, which are not built yet.
    qCInfo(lcController, "link to open: %s", qPrintable(uri));
}

void KivCon::recvNextEvent() { }

void KivCon::queueChanged() { }

void KivCon::raiseMainwin()
{
    QWidget *window = d->session ? d->session->mainWindow() : nullptr;
    if (!window)
        return;
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

void KivCon::closeProgram()
{
    emit quit(0);
}

void KivCon::startBounce() { }
