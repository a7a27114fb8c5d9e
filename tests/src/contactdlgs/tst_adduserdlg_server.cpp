/*
 * Logs accounts in to a local server and drives the dialog with key presses and clicks, then waits
 * for the message box or the field text that the answer brings. The dialog only emits add; each
 * adding test connects that signal to the account's dj_add, which carries out the request. One
 * fixture serves the whole class, so the server and the alice account are shared between tests,
 * while tests that need an account of their own ask for a fresh user.
 */
#include "testregistry.h"

#include "adduserdlg.h"
#include "kivaccount.h"
#include "serverfixture.h"
#include "task.h"
#include "testwait.h"
#include "vcardfactory.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

// Adding contacts against a private prosody: success is told after the server's answer.
class AddUserDlgServerTest : public QObject {
    Q_OBJECT

private:
    // Starts out with alice alone; freshUser supplies further accounts while the tests run.
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

private slots:
    void initTestCase()
    {
        // start() gives back a text that is empty on success, so a failure shows up in the
        // comparison's output.
        QCOMPARE(fixture.start(), QString());
        fixture.newContactList();
    }

    void addedIsToldAfterTheServersAnswer()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);

        // QPointer turns null when the dialog is destroyed, which lets the check near the end
        // prove that it is still there.
        QPointer<AddUserDlg> dialog = new AddUserDlg(QStringList(), QStringList(), { QStringLiteral("Work") }, account);
        connect(dialog, &AddUserDlg::add, account, &KivAccount::dj_add);
        // Unticked so that the dialog stays open after the success and its cleared address field
        // can be looked at.
        dialog->findChild<QCheckBox *>(QStringLiteral("ck_close"))->setChecked(false);
        dialog->findChild<QCheckBox *>(QStringLiteral("ck_authreq"))->setChecked(false);
        dialog->show();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid")), QStringLiteral("zed@example.net"));
        // An emptied group box adds the contact without a group.
        dialog->findChild<QComboBox *>(QStringLiteral("cb_group"))->setCurrentText(QString());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_add")), Qt::LeftButton);
        // The click is handled before mouseClick returns and the event loop has not run since, so
        // a box found here would have been shown without waiting for the server.
        QVERIFY(!dialog->findChild<QMessageBox *>(QStringLiteral("addedBox")));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QMessageBox *>(QStringLiteral("addedBox")), 10000);
        // Once the box is up, the contact must already be in the account's own list.
        const UserListItem *item = account->find(XMPP::Jid(QStringLiteral("zed@example.net")));
        QVERIFY(item);
        QVERIFY(item->groups().isEmpty());
        QVERIFY(dialog);
        // The address is cleared after a success, whereas a refusal leaves it in place.
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"))->text().isEmpty());
        delete dialog;
    }

    // The server's refusal reaches the dialog that asked, with its reason, and the entries
    // stay for another try. The server keeps the account's own address out of its roster.
    void aRefusalIsToldInTheDialog()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);
        // The account's own address is the one entry this test can count on being refused.
        const QString own = account->jid().bare();

        QPointer<AddUserDlg> dialog = new AddUserDlg(QStringList(), QStringList(), QStringList(), account);
        connect(dialog, &AddUserDlg::add, account, &KivAccount::dj_add);
        dialog->findChild<QCheckBox *>(QStringLiteral("ck_authreq"))->setChecked(false);
        dialog->show();
        auto *jidEdit = dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"));
        QTest::keyClicks(jidEdit, own);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_add")), Qt::LeftButton);
        QPointer<QMessageBox> refused;
        // The assignment is part of the condition: the search is repeated until a box turns up,
        // and refused then holds it for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(refused = dialog->findChild<QMessageBox *>(QStringLiteral("refusedBox")), 10000);
        // On a failure the box's real text is printed.
        QVERIFY2(refused->text().contains(own + QStringLiteral(" could not be added")), qPrintable(refused->text()));
        QVERIFY(refused->text().contains(QStringLiteral("Reason: ")));
        QVERIFY(!dialog->findChild<QMessageBox *>(QStringLiteral("addedBox")));
        QCOMPARE(jidEdit->text(), own);
        // The button has to be usable again, or the kept entries could not be sent a second time.
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("pb_add"))->isEnabled());
        delete dialog;
    }

    // A dialog that closes once the contact is in still says so; that message outlives the
    // dialog, up to its account's end.
    void successOfAClosedDialogGoesWithTheAccount()
    {
        // This test deletes its account at the end, so it takes a fresh user and leaves alice to
        // the other tests.
        QPointer<KivAccount> account = fixture.loggedIn(fixture.freshUser(QStringLiteral("closing")));
        QVERIFY(account);
        QPointer<AddUserDlg> dialog = new AddUserDlg(QStringList(), QStringList(), QStringList(), account);
        connect(dialog, &AddUserDlg::add, account, &KivAccount::dj_add);
        // The test relies on this box being ticked from the start, as that is what makes the
        // dialog close after the success.
        QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("ck_close"))->isChecked());
        dialog->show();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid")), QStringLiteral("kim@example.net"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_add")), Qt::LeftButton);
        // Looks through the application's top-level windows, because the box must not depend on
        // the dialog that is about to go. Both returns need the same pointer type for the lambda's
        // return type to be deduced, hence the cast of nullptr.
        const auto shownBox = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("addedBox") && widget->isVisible())
                    return qobject_cast<QMessageBox *>(widget);
            }
            return static_cast<QMessageBox *>(nullptr);
        };
        QPointer<QMessageBox> told;
        QTRY_VERIFY_WITH_TIMEOUT(told = shownBox(), 10000);
        QVERIFY(told->text().contains(QStringLiteral("kim@example.net")));
        // The dialog must be destroyed and not just hidden, since only destruction clears the
        // QPointer. The box is checked right after, which shows that it did not go with the
        // dialog.
        QTRY_VERIFY(!dialog);
        QVERIFY(told);
        // The box must be gone as soon as the delete returns, as no event loop runs between this
        // line and the check.
        delete account.data();
        QVERIFY(!told);
    }

    // The nickname comes from the contact's card, which the card store fetches and keeps.
    void theNicknameIsResolvedFromTheCard()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);
        // Two accounts are needed: this one publishes the card, and alice looks it up through the
        // dialog.
        KivAccount *contact = fixture.loggedIn(fixture.freshUser(QStringLiteral("carded")));
        QVERIFY(contact);
        XMPP::VCard4 card;
        // The full name differs from the nickname, so the result shows which of the two was taken.
        card.setFullName({ { {}, QStringLiteral("Carded Contact") } });
        card.addNickName({ QStringLiteral("cardy") });
        XMPP::Task *task
            = contact->vcardFactory()->publishVCard(contact, card, XMPP::Jid(), VCardFactory::ForceVCardTemp);
        QVERIFY(task);
        // The spy is set up before the event loop runs again, so the end of the task cannot slip
        // by before wait() starts.
        QSignalSpy published(task, &XMPP::Task::finished);
        QVERIFY(published.wait());
        const XMPP::Jid jid(contact->jid().bare());
        // What publishing kept goes; the dialog's request brings the card back.
        account->vcardFactory()->storeVCard(jid, XMPP::VCard4(), VCardFactory::Silent);

        auto *dialog = new AddUserDlg(QStringList(), QStringList(), QStringList(), account);
        dialog->show();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid")), jid.bare());
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("tb_resolveNick")), Qt::LeftButton);
        auto *nick = dialog->findChild<QLineEdit *>(QStringLiteral("le_nick"));
        // The field fills only after the card has come back from the server, so the text is polled
        // for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(nick->text(), QStringLiteral("cardy"), 10000);
        // The store held an empty card for this address before the click, so finding cardy here
        // shows that the fetched card was kept as well as used.
        QCOMPARE(XMPP::preferredOf(account->vcardFactory()->cachedVCard(jid).nickName()).value,
            QStringList { QStringLiteral("cardy") });
        delete dialog;
    }
};

KIVORA_TEST(AddUserDlgServerTest)
#include "tst_adduserdlg_server.moc"
