#include "testregistry.h"

#include "accountmanagedlg.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "menuchooser.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "programstart.h"
#include "serverfixture.h"
#include "testwait.h"
#include "windowsof.h"
#include "xmlconsole.h"
#include "xmlprompt.h"

#include <QtCore/QPointer>
#include <QtCrypto>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <memory>

namespace ConsoleProgram {

// The account's row in the contact list of the main window.
QModelIndex accountRow(const QAbstractItemModel *model, const KivAccount *account, const QModelIndex &parent = {})
{
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
        if (item && item->isAccount() && item->account() == account)
            return index;
        const QModelIndex inner = accountRow(model, account, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// A right click on the account's row and the entry of the menu it shows.
bool chooseFromAccountMenu(MainWin *window, KivAccount *account, const QString &entry)
{
    auto *view = window->findChild<KivContactListView *>(QStringLiteral("contactListView"));
    QModelIndex row;
    if (!view || !KivoraTest::waitUntil([&] { return (row = accountRow(view->model(), account)).isValid(); }, 10000))
        return false;
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    KivoraTest::MenuChooser chooser(nullptr, entry);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    if (!chooser.chosen())
        qWarning() << "the account menu offered" << chooser.offered;
    return chooser.chosen();
}

QAction *optionsEntry(MainWin *window, const QString &text)
{
    QMenu *menu = window->optionsMenu();
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

OptionsDlg *optionsWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OptionsDlg *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

AccountManageItem *manageItem(AccountManageDlg *manager, const KivAccount *account)
{
    for (int i = 0; i < manager->lv_accs->topLevelItemCount(); ++i) {
        auto *item = static_cast<AccountManageItem *>(manager->lv_accs->topLevelItem(i));
        if (item->account() == account)
            return item;
    }
    return nullptr;
}

// The enabled mark of the account's row toggled as the user does: the row chosen, then
// the space bar.
bool toggleEnabledMark(AccountManageDlg *manager, const KivAccount *account)
{
    AccountManageItem *item = manageItem(manager, account);
    if (!item)
        return false;
    manager->lv_accs->setCurrentItem(item, 0);
    manager->lv_accs->setFocus();
    QTest::keyClick(manager->lv_accs, Qt::Key_Space);
    return true;
}

QString consoleText(XmlConsole *console)
{
    console->flushRecords();
    return console->findChild<QPlainTextEdit *>(QStringLiteral("te"))->toPlainText();
}

} // namespace ConsoleProgram

using namespace ConsoleProgram;

// The XML console of the running program, opened from the account's row of the main
// window and closed by switching the account off in Manage Accounts.
class XmlConsoleProgramTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::ServerFixture fixture;
    std::unique_ptr<KivCon> program;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void cleanup()
    {
        program.reset();
        KivOptions::reset();
        fixture.endCase();
    }

    void disablingTheAccountClosesItsConsoleAndEnablingOpensAFreshOne()
    {
        program.reset(KivoraTest::startProgram(QStringLiteral("consoleoff")));
        QVERIFY(program);
        KivAccount *alice
            = program->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("consoleoff"))));
        QVERIFY(KivoraTest::goOnline(alice));
        MainWin *window = program->mainWin();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QVERIFY(chooseFromAccountMenu(window, alice, QStringLiteral("&XMPP Console")));
        QPointer<XmlConsole> console = KivoraTest::windowOf<XmlConsole>(alice, XMPP::Jid());
        QVERIFY(console);
        QVERIFY(QTest::qWaitForWindowExposed(console));
        QTest::mouseClick(console->findChild<QCheckBox *>(QStringLiteral("ck_enable")), Qt::LeftButton);
        QTest::mouseClick(console->findChild<QPushButton *>(QStringLiteral("pb_input")), Qt::LeftButton);
        QPointer<XmlPrompt> prompt = console->findChild<XmlPrompt *>();
        QVERIFY(prompt && prompt->isVisible());

        QAction *manage = optionsEntry(window, QStringLiteral("&Manage Accounts"));
        QVERIFY(manage && manage->isEnabled());
        manage->trigger();
        QPointer<OptionsDlg> options = optionsWindow();
        QVERIFY(options);
        auto *manager = options->findChild<AccountManageDlg *>();
        QVERIFY(manager && manager->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(options));

        {
            // Switched off while logged in, the account asks first; No keeps it all.
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::No);
            QVERIFY(toggleEnabledMark(manager, alice));
            QTRY_VERIFY(modals.done());
            QCOMPARE(modals.titles, QStringList { QStringLiteral("Disable Account") });
        }
        QVERIFY(alice->enabled() && alice->isAvailable());
        QTRY_COMPARE(manageItem(manager, alice)->checkState(0), Qt::Checked);
        QVERIFY(console && console->isVisible());
        QVERIFY(prompt && prompt->isVisible());
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::Yes);
            QVERIFY(toggleEnabledMark(manager, alice));
            QTRY_VERIFY(modals.done());
            QCOMPARE(modals.titles, QStringList { QStringLiteral("Disable Account") });
        }
        QVERIFY(!alice->enabled());
        QTRY_VERIFY(!alice->isActive());
        QVERIFY(console.isNull());
        QVERIFY(prompt.isNull());
        QVERIFY(!KivoraTest::windowOf<XmlConsole>(alice, XMPP::Jid()));
        QTRY_COMPARE(manageItem(manager, alice)->checkState(0), Qt::Unchecked);
        // Switched on again, it asks nothing and opens no console by itself.
        QVERIFY(toggleEnabledMark(manager, alice));
        QVERIFY(alice->enabled());
        QTRY_COMPARE(manageItem(manager, alice)->checkState(0), Qt::Checked);
        QVERIFY(!KivoraTest::windowOf<XmlConsole>(alice, XMPP::Jid()));
        options->close();
        QVERIFY(KivoraTest::goOnline(alice));

        QVERIFY(chooseFromAccountMenu(window, alice, QStringLiteral("&XMPP Console")));
        console = KivoraTest::windowOf<XmlConsole>(alice, XMPP::Jid());
        QVERIFY(console);
        QVERIFY(QTest::qWaitForWindowExposed(console));
        QCOMPARE(KivoraTest::windowsOf<XmlConsole>(alice, XMPP::Jid()).size(), 1);
        // A fresh one: logging off, nothing shown, the prompt not open.
        auto *enable = console->findChild<QCheckBox *>(QStringLiteral("ck_enable"));
        QVERIFY(!enable->isChecked());
        QVERIFY(consoleText(console).isEmpty());
        QVERIFY(!console->findChild<XmlPrompt *>());
        QTest::mouseClick(enable, Qt::LeftButton);
        alice->setStatus(XMPP::Status(XMPP::Status::Away, QStringLiteral("Kivora console check")));
        QTRY_VERIFY(consoleText(console).contains(QStringLiteral("Kivora console check")));
        const QString file = qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/xmlconsole-reenabled.png");
        QVERIFY(console->grab().save(file));
    }
};

KIVORA_TEST(XmlConsoleProgramTest)

#include "tst_xmlconsole_program_server.moc"
