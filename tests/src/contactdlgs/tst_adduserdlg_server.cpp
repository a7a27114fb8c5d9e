#include "testregistry.h"

#include "adduserdlg.h"
#include "kivaccount.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

// Adding contacts against a private prosody: success is told after the server's answer.
class AddUserDlgServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        fixture.newContactList();
    }

    void addedIsToldAfterTheServersAnswer()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);

        QPointer<AddUserDlg> dialog = new AddUserDlg(QStringList(), QStringList(), { QStringLiteral("Work") }, account);
        connect(dialog, &AddUserDlg::add, account, &KivAccount::dj_add);
        dialog->findChild<QCheckBox *>(QStringLiteral("ck_close"))->setChecked(false);
        dialog->findChild<QCheckBox *>(QStringLiteral("ck_authreq"))->setChecked(false);
        dialog->show();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid")), QStringLiteral("zed@example.net"));
        // An emptied group box adds the contact without a group.
        dialog->findChild<QComboBox *>(QStringLiteral("cb_group"))->setCurrentText(QString());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_add")), Qt::LeftButton);
        QVERIFY(!dialog->findChild<QMessageBox *>(QStringLiteral("addedBox")));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QMessageBox *>(QStringLiteral("addedBox")), 10000);
        const UserListItem *item = account->find(XMPP::Jid(QStringLiteral("zed@example.net")));
        QVERIFY(item);
        QVERIFY(item->groups().isEmpty());
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"))->text().isEmpty());
        delete dialog;
    }
};

KIVORA_TEST(AddUserDlgServerTest)
#include "tst_adduserdlg_server.moc"
