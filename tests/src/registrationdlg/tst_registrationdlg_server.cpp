#include "testregistry.h"

#include "busywidget.h"
#include "kivaccount.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "registrationdlg.h"
#include "scriptedcomponent.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowsof.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtCrypto>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// A gateway that signs users up through a data form (with legacy fields and a key beside
// it). "taken" is refused as not acceptable, "slow" is never answered, "closed@" has no
// registration at all, "bare@" sends instructions and a key alone, "untitled@" a form
// without title.
const char *gatewayScript = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

REG = "{jabber:iq:register}"
FORM = """<query xmlns="jabber:iq:register">
  <instructions>Use the form below.</instructions>
  <username/><password/><key>kivora-key-1</key>
  <x xmlns="jabber:x:data" type="form">
    <title>Kivora Gateway Sign-up</title>
    <instructions>Choose a name &lt;and&gt; a password.</instructions>
    <field type="hidden" var="FORM_TYPE"><value>jabber:iq:register</value></field>
    <field type="text-single" var="username" label="User name"><required/></field>
    <field type="text-private" var="password" label="Password"><required/></field>
  </x>
</query>"""

def error(iq, kind, condition):
    reply = iq.reply(clear=True)
    reply["type"] = "error"
    reply.xml.append(ET.fromstring(
        '<error xmlns="jabber:component:accept" type="%s"><%s xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>'
        % (kind, condition)))
    reply.send()

def register(iq):
    query = iq.xml.find(REG + "query")
    if iq["to"].user == "closed":
        error(iq, "cancel", "service-unavailable")
        return
    if iq["type"] == "get":
        reply = iq.reply(clear=True)
        if iq["to"].user == "bare":
            reply.xml.append(ET.fromstring(
                '<query xmlns="jabber:iq:register"><instructions>Nothing to fill.</instructions>'
                '<key>kivora-key-2</key></query>'))
        elif iq["to"].user == "untitled":
            reply.xml.append(ET.fromstring(FORM.replace("<title>Kivora Gateway Sign-up</title>", "")))
        else:
            reply.xml.append(ET.fromstring(FORM))
        reply.send()
        return
    text = ET.tostring(query, encoding="unicode")
    user = ""
    for field in query.iter("{jabber:x:data}field"):
        if field.get("var") == "username":
            value = field.find("{jabber:x:data}value")
            user = value.text if value is not None else ""
    children = [child.tag for child in query]
    peer.emit("submitted", {"xml": text, "user": user, "to": str(iq["to"]), "children": children,
                            "key": query.findtext(REG + "key") or ""})
    if user == "slow":
        return
    if user == "taken":
        error(iq, "modify", "not-acceptable")
        return
    iq.reply(clear=True).send()

xmpp.register_handler(Callback("register", MatchXPath("{jabber:component:accept}iq/" + REG + "query"), register))
)";

} // namespace

// The registration dialog against prosody's own registration and a data-form gateway.
class RegistrationDlgServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::ServerFixture fixture;
    const QString secret = QStringLiteral("kivora-gateway-secret");
    QScopedPointer<KivoraTest::ScriptedComponent> gateway;

    QString gatewayJid() const { return gateway->jid(); }

    // A dialog whose form has arrived.
    RegistrationDlg *openWithForm(KivAccount *account, const XMPP::Jid &jid)
    {
        auto *dialog = new RegistrationDlg(jid, account);
        if (!KivoraTest::waitUntil([dialog] { return dialog->registerButton()->isVisible(); }, 10000)) {
            delete dialog;
            return nullptr;
        }
        return dialog;
    }

    static QLineEdit *dataField(RegistrationDlg *dialog, const QString &var)
    {
        return dialog->dataFormWidget() ? dialog->dataFormWidget()->findChild<QLineEdit *>(var) : nullptr;
    }

private slots:
    void initTestCase()
    {
        fixture.server()->addExternalComponent(QStringLiteral("gate"), secret);
        QCOMPARE(fixture.start(), QString());
        gateway.reset(new KivoraTest::ScriptedComponent(*fixture.server()));
        QVERIFY(gateway->start(QStringLiteral("gate"), secret, QString::fromUtf8(gatewayScript)));
    }

    void cleanupTestCase() { gateway.reset(); }

    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void changesThePasswordThroughTheLegacyFields()
    {
        const QString user = fixture.freshUser(QStringLiteral("legacy"));
        KivAccount *account = fixture.loggedIn(user);
        QVERIFY(account);
        const XMPP::Jid server(fixture.server()->domain());
        QPointer<RegistrationDlg> dialog = openWithForm(account, server);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Registration: ") + server.full());
        QVERIFY(!dialog->dataFormWidget());
        QVERIFY(dialog->topLabel()->text().startsWith(
            QStringLiteral("<b>Registration for \"%1\":</b><br><br>").arg(server.full())));
        const QList<QLineEdit *> edits = dialog->legacyEdits();
        QCOMPARE(edits.size(), 2);
        QCOMPARE(edits.at(0)->text(), user);
        QCOMPARE(edits.at(0)->echoMode(), QLineEdit::Normal);
        QCOMPARE(edits.at(1)->echoMode(), QLineEdit::Password);
        QCOMPARE(KivoraTest::windowOf<RegistrationDlg>(account, server), dialog.data());
        dialog->grab().save(QStringLiteral("registrationdlg-legacy.png"));

        edits.at(1)->setText(QStringLiteral("Kivora-new-pass-9"));
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("Success") });
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Registration successful.") });
        QVERIFY(!KivoraTest::windowOf<RegistrationDlg>(account, server));

        UserAccount changed = fixture.record(user);
        changed.id += QStringLiteral("-changed");
        changed.password = QStringLiteral("Kivora-new-pass-9");
        QVERIFY(fixture.loggedIn(changed));
    }

    void submitsTheDataFormWithoutKeyAndKeepsValuesOnNotAcceptable()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("form")));
        QVERIFY(account);
        QPointer<RegistrationDlg> dialog = openWithForm(account, XMPP::Jid(gatewayJid()));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Kivora Gateway Sign-up"));
        QVERIFY(dialog->legacyEdits().isEmpty());
        // Remote instructions stay text.
        QVERIFY2(dialog->topLabel()->text().contains(QStringLiteral("Choose a name &lt;and&gt; a password.")),
            qPrintable(dialog->topLabel()->text()));
        QLineEdit *user = dataField(dialog, QStringLiteral("username"));
        QLineEdit *password = dataField(dialog, QStringLiteral("password"));
        QVERIFY(user && password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        user->setText(QStringLiteral("taken"));
        password->setText(QStringLiteral("Gate-pass-3"));
        dialog->grab().save(QStringLiteral("registrationdlg.png"));

        {
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::Ok);
            QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
            const auto submitted = gateway->waitForEvent(QStringLiteral("submitted"));
            QVERIFY(submitted);
            const QString xml = submitted->value(QStringLiteral("xml")).toString();
            QVERIFY2(xml.contains(QStringLiteral("type=\"submit\"")), qPrintable(xml));
            QCOMPARE(submitted->value(QStringLiteral("children")).toVariant().toStringList(),
                QStringList { QStringLiteral("{jabber:x:data}x") });
            QVERIFY2(!xml.contains(QStringLiteral("Kivora Gateway Sign-up")), qPrintable(xml));
            QTRY_VERIFY_WITH_TIMEOUT(boxes.done(), 10000);
            QCOMPARE(boxes.titles, QStringList { QStringLiteral("Error") });
            QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Error submitting registration form.\nReason: ")),
                qPrintable(boxes.texts.first()));
        }
        QVERIFY(dialog);
        QVERIFY(dialog->formContainer()->isEnabled());
        QVERIFY(dialog->registerButton()->isEnabled());
        QCOMPARE(user->text(), QStringLiteral("taken"));
        QCOMPARE(password->text(), QStringLiteral("Gate-pass-3"));

        user->setText(QStringLiteral("kivora-user"));
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Registration successful.") });
        const auto second = gateway->waitForEvent(QStringLiteral("submitted"));
        QVERIFY(second);
        QCOMPARE(second->value(QStringLiteral("user")).toString(), QStringLiteral("kivora-user"));
    }

    void formWithoutFieldsSendsAnEmptySetWithTheKey()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("bare")));
        QVERIFY(account);
        const XMPP::Jid service(QStringLiteral("bare@") + gatewayJid());
        QPointer<RegistrationDlg> dialog = openWithForm(account, service);
        QVERIFY(dialog);
        QVERIFY(dialog->legacyEdits().isEmpty());
        QVERIFY(!dialog->dataFormWidget());
        QVERIFY(dialog->topLabel()->text().endsWith(QStringLiteral("Nothing to fill.")));
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
        const auto submitted = gateway->waitForEvent(QStringLiteral("submitted"));
        QVERIFY(submitted);
        QCOMPARE(submitted->value(QStringLiteral("to")).toString(), service.full());
        QCOMPARE(submitted->value(QStringLiteral("children")).toVariant().toStringList(),
            QStringList { QStringLiteral("{jabber:iq:register}key") });
        QCOMPARE(submitted->value(QStringLiteral("key")).toString(), QStringLiteral("kivora-key-2"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Registration successful.") });
    }

    void untitledDataFormKeepsTheDialogTitle()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("untitled")));
        QVERIFY(account);
        const XMPP::Jid service(QStringLiteral("untitled@") + gatewayJid());
        QScopedPointer<RegistrationDlg> dialog(openWithForm(account, service));
        QVERIFY(dialog);
        QVERIFY(dialog->dataFormWidget());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Registration: ") + service.full());
    }

    void submittingOfflineSendsNothing()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("offline")));
        QVERIFY(account);
        QScopedPointer<RegistrationDlg> dialog(openWithForm(account, XMPP::Jid(gatewayJid())));
        QVERIFY(dialog);
        dataField(dialog.data(), QStringLiteral("username"))->setText(QStringLiteral("kivora-offline"));
        account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QVERIFY(KivoraTest::waitUntil([account] { return !account->isActive(); }, 10000));
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
        QTRY_VERIFY(boxes.done());
        QCOMPARE(
            boxes.texts, QStringList { QStringLiteral("You must be connected to the server in order to do this.") });
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->registerButton()->isEnabled());
        QVERIFY(!dialog->busyWidget()->isActive());
        QCOMPARE(dataField(dialog.data(), QStringLiteral("username"))->text(), QStringLiteral("kivora-offline"));
    }

    void closingWhileSubmittingAsksFirst()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("busy")));
        QVERIFY(account);
        QPointer<RegistrationDlg> dialog = openWithForm(account, XMPP::Jid(gatewayJid()));
        QVERIFY(dialog);
        dataField(dialog, QStringLiteral("username"))->setText(QStringLiteral("slow"));
        QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
        // The first submission the gateway meets since the offline case: that one sent nothing.
        const auto submitted = gateway->waitForEvent(QStringLiteral("submitted"));
        QVERIFY(submitted);
        QCOMPARE(submitted->value(QStringLiteral("user")).toString(), QStringLiteral("slow"));
        QVERIFY(dialog->busyWidget()->isActive());

        {
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::No);
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
            QTRY_VERIFY(boxes.done());
            QCOMPARE(boxes.titles, QStringList { QStringLiteral("Busy") });
            QCOMPARE(boxes.texts,
                QStringList { QStringLiteral("<qt>Registration has already been submitted, so closing this window "
                                             "will not prevent the registration from happening.  Do you still "
                                             "wish to close?</qt>") });
        }
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->busyWidget()->isActive());
        QVERIFY(!dialog->registerButton()->isEnabled());

        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Yes);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
    }

    void failedFetchTellsAndCloses()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("closed")));
        QVERIFY(account);
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QPointer<RegistrationDlg> dialog
            = new RegistrationDlg(XMPP::Jid(QStringLiteral("closed@") + gatewayJid()), account);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("Error") });
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Unable to retrieve registration form.\nReason: ")),
            qPrintable(boxes.texts.first()));
    }
};

KIVORA_TEST(RegistrationDlgServerTest)

#include "tst_registrationdlg_server.moc"
