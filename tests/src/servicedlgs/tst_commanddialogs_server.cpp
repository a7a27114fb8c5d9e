#include "testregistry.h"
#include "testwait.h"

#include "ahcformdlg.h"
#include "ahcommanddlg.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// The program's command windows, as the controller makes them.
class CommandWindows : public NoWindows {
public:
    QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        auto *dialog = new AHCommandDlg(account, jid);
        account->trackDialog(dialog, jid);
        return dialog;
    }
    bool executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node) override
    {
        AHCommandDlg::executeCommand(account->controller(), account->client(), jid, node);
        return true;
    }
};

template<class T> T *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QStringList rows(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QStringList buttonTexts(const QWidget *dialog)
{
    QStringList texts;
    for (const QAbstractButton *button : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
        texts << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    texts.sort();
    return texts;
}

QPushButton *button(const QWidget *dialog, const QString &text)
{
    for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    }
    return nullptr;
}

} // namespace

// The command dialogs run the private prosody's own commands for its admin: the list, a
// command that completes at once and one that walks a form.
class CommandDialogsTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    CommandWindows windows;
    KivAccount *alice = nullptr;

    QString domain() const { return fixture.server()->domain(); }

    // The server's command list dialog, filled.
    AHCommandDlg *openServerCommands()
    {
        alice->actionExecuteCommand(XMPP::Jid(domain()));
        AHCommandDlg *dialog = openDialog<AHCommandDlg>();
        if (!dialog || !KivoraTest::waitUntil([dialog] { return dialog->executeButton()->isEnabled(); }))
            return nullptr;
        return dialog;
    }

    AHCFormDlg *run(AHCommandDlg *dialog, const QString &name)
    {
        dialog->commandBox()->setCurrentIndex(rows(dialog->commandBox()).indexOf(name));
        QPointer<AHCommandDlg> list(dialog);
        QTest::mouseClick(dialog->executeButton(), Qt::LeftButton);
        AHCFormDlg *form = nullptr;
        if (!KivoraTest::waitUntil([&form] { return (form = openDialog<AHCFormDlg>()) != nullptr; }))
            return nullptr;
        // The list has done its work once the command answered.
        return list ? nullptr : form;
    }

private slots:
    void initTestCase()
    {
        fixture.server()->setConfigOption(
            QStringLiteral("admins"), QStringLiteral("{ \"alice@%1\" }").arg(fixture.server()->domain()));
        fixture.server()->enableModule(QStringLiteral("admin_adhoc"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        fixture.environment()->accountWindows = &windows;
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
    }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<AHCommandDlg *>(widget) || qobject_cast<AHCFormDlg *>(widget))
                delete widget;
        }
        fixture.endCase();
    }

    void theServersCommandsAreListedByName()
    {
        AHCommandDlg *dialog = openServerCommands();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Execute Command (%1)").arg(domain()));
        QCOMPARE(alice->findDialog<AHCommandDlg>(XMPP::Jid(domain())), dialog);
        const QStringList names = rows(dialog->commandBox());
        QVERIFY2(names.contains(QStringLiteral("Get uptime")), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY(names.contains(QStringLiteral("Add User")));
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        dialog->grab().save(QStringLiteral("ahcommanddlg.png"));

        dialog->close();
        QTRY_VERIFY(!alice->findDialog<AHCommandDlg>(XMPP::Jid(domain())));
    }

    void aCommandThatCompletesAtOnceShowsItsNote()
    {
        AHCommandDlg *list = openServerCommands();
        QVERIFY(list);
        AHCFormDlg *result = run(list, QStringLiteral("Get uptime"));
        QVERIFY(result);
        const auto *note = result->findChild<QLabel *>(QStringLiteral("lb_note"));
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().contains(QLatin1String("running for")), qPrintable(note->text()));
        QCOMPARE(buttonTexts(result), QStringList { QStringLiteral("OK") });
        QCOMPARE(result->windowTitle(), domain());
        QPointer<AHCFormDlg> guard(result);
        QTest::mouseClick(button(result, QStringLiteral("OK")), Qt::LeftButton);
        QTRY_VERIFY(!guard);
    }

    void theAdminAddsAUserWhoCanLogIn()
    {
        AHCommandDlg *list = openServerCommands();
        QVERIFY(list);
        AHCFormDlg *form = run(list, QStringLiteral("Add User"));
        QVERIFY(form);
        QVERIFY(form->windowTitle().endsWith(QStringLiteral("(%1)").arg(domain())));
        const QString user = QStringLiteral("carol@") + domain();
        auto *jid = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("accountjid"));
        auto *password = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("password"));
        auto *verify = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("password-verify"));
        QVERIFY(jid && password && verify);
        QTest::keyClicks(jid, user);
        QTest::keyClicks(password, QStringLiteral("pw-carol"));
        QTest::keyClicks(verify, QStringLiteral("pw-carol"));
        form->grab().save(QStringLiteral("ahcformdlg.png"));

        QPushButton *finish = button(form, QStringLiteral("Finish"));
        QVERIFY(finish && finish->isEnabled());
        QTest::mouseClick(finish, Qt::LeftButton);
        // The completed reply with its note shows in the same dialog.
        const auto *note = form->findChild<QLabel *>(QStringLiteral("lb_note"));
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 10000);

        UserAccount carol = fixture.record(QStringLiteral("alice"));
        carol.id = QStringLiteral("id-carol");
        carol.name = QStringLiteral("carol");
        carol.jid = user;
        carol.password = QStringLiteral("pw-carol");
        QVERIFY(fixture.loggedIn(carol));
    }
};

KIVORA_TEST(CommandDialogsTest)
#include "tst_commanddialogs_server.moc"
