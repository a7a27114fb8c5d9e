#include "testregistry.h"

#include "adduserdlg.h"
#include "contactupdatesmanager.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "prosodyserver.h"
#include "serversession.h"
#include "testdatadir.h"
#include "testenvironment.h"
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
    KivoraTest::ProsodyServer *server = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase()
    {
        testDataDir();
        server = new KivoraTest::ProsodyServer({ QStringLiteral("alice") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        QVERIFY(KivoraTest::installTestCa(*server));
        environment = new TestEnvironment;
        new ContactUpdatesManager(environment);
        contactList = new KivContactList(environment, environment);
    }

    void cleanupTestCase()
    {
        delete environment;
        delete server;
    }

    void addedIsToldAfterTheServersAnswer()
    {
        KivAccount *account = KivoraTest::loggedInAccount(*server, QStringLiteral("alice"), contactList);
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
