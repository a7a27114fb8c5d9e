/*
 * Runs the contact and account information dialog against a real XMPP server and checks both what
 * the user sees and what goes over the wire. The fixture starts the server once for the whole
 * class; init() then gives a case its own contact list, a logged-in account and a driver that
 * answers modal boxes, and cleanup() takes them down again. Requests to contacts in the
 * component's domain end up in its request list, and a case picks them out by index, counting from
 * the list's size before the dialog acts, and answers them by hand. Real slixmpp clients play the
 * resources of the second account where live replies are wanted. Cases about the fetch queue swap
 * in a manual clock, so that a request leaves only when the case says so.
 */
#include "testregistry.h"

#include "client.h"
#include "externalcomponent.h"
#include "infodlg.h"
#include "infostatustab.h"
#include "infowidget.h"
#include "kivaccount.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "showphotodlg.h"
#include "testenvironment.h"
#include "testwait.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "vcardfactory_p.h"
#include "vcardloaderclock.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

#include <memory>

using KivoraTest::ExternalComponent;
using KivoraTest::ScriptedPeer;

namespace {

// An answer is written as the IQ type, a colon and the payload. crowdAnswers() cuts at the first
// colon, so this one becomes type "error" and the colons inside the namespaces stay in the
// payload.
const QString notFound = QStringLiteral(
    "error:<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");

// Another client of the user "bob": answers version and time queries under its own
// software name, and sets its vcard-temp card from XML.
QString peerScript(const QString &software, const QString &zone)
{
    // QString::arg() replaces only a percent sign followed by a digit, so the strftime codes such
    // as %Y and %H pass through untouched. The first arg() fills %1, the second %2. set_vcard_xml
    // awaits the server's reply before it returns, so the card is stored once the call has
    // succeeded.
    return QStringLiteral(R"(
xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0054")
xmpp.register_plugin("xep_0092", {"software_name": "%1", "version": "2.0", "os": "KivOS"})
import datetime
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

# Answered by hand: the time plugin of this slixmpp cannot format its answer.
def answer_time(iq):
    utc = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    reply = iq.reply(clear=True)
    reply.append(ET.fromstring("<time xmlns='urn:xmpp:time'><tzo>%2</tzo><utc>" + utc + "</utc></time>"))
    reply.send()

xmpp.register_handler(Callback("entity time", MatchXPath("{jabber:client}iq/{urn:xmpp:time}time"), answer_time))

@peer.command("set_vcard_xml")
async def set_vcard_xml(args):
    iq = xmpp.make_iq_set()
    iq.append(ET.fromstring(args["xml"]))
    await iq.send()
    return {}
)")
        .arg(software)
        .arg(zone);
}

QByteArray pngImage(int width = 64, int height = 64)
{
    // A new QImage holds uninitialised pixels, hence the fill. One flat colour also compresses
    // well, which keeps even the 5000 pixel wide picture small enough to send inside a stanza.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

XMPP::VCard4 cardFromXml(const QString &properties)
{
    // The last argument of setContent() turns on namespace processing; without it the elements
    // would carry no namespace URI. Properties that are not well-formed XML give an empty card
    // instead of a failed check.
    QDomDocument doc;
    if (!doc.setContent(
            QStringLiteral("<vcard xmlns='urn:ietf:params:xml:ns:vcard-4.0'>%1</vcard>").arg(properties), true))
        return XMPP::VCard4();
    return XMPP::VCard4(doc.documentElement());
}

XMPP::VCard4 ownCardWithPhoto()
{
    // The picture travels inside the card as a data URI, so no download is involved when the
    // dialog shows or publishes it.
    return cardFromXml(QStringLiteral("<fn><text>Alice Example</text></fn><photo><uri>data:image/png;base64,%1</uri>"
                                      "</photo>")
                           .arg(QString::fromLatin1(pngImage().toBase64())));
}

// A clock the test turns by hand.
class HandClock : public VCardLoaderClock {
public:
    // Starting and stopping only record the state, which lets a case see through isActive()
    // whether the loader still wants ticks. No time passes on its own: a tick comes from turn()
    // alone, and turn() emits it whatever the state is.
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isActive() const override { return running; }
    void turn() { emit tick(); }

    bool running = false;
};

} // namespace

// The information dialog of logged-in accounts against a private prosody, other clients
// (slixmpp) and a scripted remote domain for the answers prosody does not give.
class InfoDlgServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { "alice", "bob" } };
    // The card store of the case's program.
    VCardFactory *store() const { return fixture.environment()->cards; }
    // Opened once in initTestCase() and shared by the cases, so its request list may already hold
    // entries from earlier ones. That is why cases note the list's size first and index from
    // there.
    std::unique_ptr<ExternalComponent> crowd;
    KivoraTest::ModalDriver *modals = nullptr;
    KivAccount *alice = nullptr;
    // A QPointer turns null when the dialog is destroyed, by a case or by itself. So cleanup() can
    // delete it without asking, and a case can test whether the dialog survived a close.
    QPointer<InfoDlg> dialog;
    // Owned by the test and deleted in cleanup(), including peers that a case has already stopped.
    QList<ScriptedPeer *> peers;

    XMPP::Jid bobJid() const { return XMPP::Jid(fixture.server()->account(QStringLiteral("bob")).jid()); }
    XMPP::Jid crowdJid(const QString &node) const { return XMPP::Jid(node + QLatin1Char('@') + crowd->domain()); }

    InfoDlg *open(InfoWidget::Type type, const XMPP::Jid &jid, const XMPP::VCard4 &card = XMPP::VCard4())
    {
        // The previous dialog is not deleted here, only forgotten, so a case that opens a second
        // one deletes the first itself.
        dialog = new InfoDlg(type, jid, card, alice);
        dialog->show();
        return dialog;
    }
    template<class T = QLineEdit> T *field(const char *name) const
    {
        // findChild() gives null when no child has both this object name and this type. The
        // callers use the result directly, so the name and the template type must match the
        // dialog's form; the default type is QLineEdit.
        return dialog->findChild<T *>(QLatin1String(name));
    }
    QString text(const char *name) const { return field(name)->text(); }
    QString statusText() const { return field<QTextEdit>("te_status")->toPlainText(); }

    ScriptedPeer *startPeer(const QString &resource, const QString &software, const QString &zone = QStringLiteral("Z"))
    {
        // The peer joins the list before it starts, so cleanup() deletes it even when the start
        // fails and the caller gets null. The resource is part of the login address, which lets
        // several peers share the one account.
        auto *peer = new ScriptedPeer(*fixture.server());
        peers.append(peer);
        if (!peer->start(bobJid().withResource(resource).full(),
                fixture.server()->account(QStringLiteral("bob")).password, peerScript(software, zone)))
            return nullptr;
        return peer;
    }

    // Outgoing stanzas of the account since the mark that contain every part.
    int sentSince(int mark, const QStringList &parts) const
    {
        // A stanza counts only if it contains all the parts, as plain substrings. With the parts
        // type="set" and urn:xmpp:vcard4, a query for the same node is left out because its type
        // differs. The mark comes from sentMark() and is the index of the first stanza sent after
        // it was taken.
        const QStringList texts = KivoraTest::ringTexts(alice, false);
        int count = 0;
        for (int i = mark; i < texts.size(); ++i) {
            if (std::all_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return texts.at(i).contains(p); }))
                ++count;
        }
        return count;
    }
    int sentMark() const { return int(KivoraTest::ringTexts(alice, false).size()); }

    const ExternalComponent::Iq *crowdRequest(int index)
    {
        // Requests arrive asynchronously, so this waits until the list is longer than the index:
        // index 3 needs at least four entries. Null means that the request did not come in time,
        // and the cases check for it before they read any field.
        if (!KivoraTest::waitUntil([&] { return crowd->iqs().size() > index; }))
            return nullptr;
        return &crowd->iqs().at(index);
    }

    void crowdAnswers(const ExternalComponent::Iq &iq, const QString &answer)
    {
        // The reply keeps the request's id and swaps its addresses, because the client matches an
        // answer by id and sender. The arg() call with several arguments fills all places in one
        // pass, so a percent sign inside the payload is not taken for a place marker.
        const int colon = int(answer.indexOf(QLatin1Char(':')));
        crowd->send(QStringLiteral("<iq type='%1' id='%2' from='%3' to='%4'>%5</iq>")
                        .arg(answer.left(colon), iq.id, iq.to, iq.from, answer.mid(colon + 1))
                        .toUtf8());
    }

    // Publishes the own card from the dialog and tells what went on the wire: the vCard 4
    // publications and the vcard-temp sets carrying the photo.
    void publishOwnCard(int *vcard4, int *vcardTempWithPhoto)
    {
        // A failed check leaves only this helper, not the case that called it. The two counts are
        // then not written, so callers start them at 0 and compare them afterwards. The wait comes
        // first because support for personal eventing is known only some time after login.
        QTRY_VERIFY(alice->client()->serverInfoManager()->hasPEP());
        open(InfoWidget::Own, alice->jid(), ownCardWithPhoto());
        field("le_nickname")->setFocus();
        QTest::keyClicks(field("le_nickname"), QStringLiteral("ally"));
        // Taken after the typing and just before the click, so stanzas from the login or from
        // opening the dialog do not count as part of the publication.
        const int mark = sentMark();
        // The answer is arranged before the click, since the box opens as a result of it and waits
        // for a button.
        modals->thenClick(QMessageBox::Ok);
        QTest::mouseClick(field<QPushButton>("pb_submit"), Qt::LeftButton);
        // The button stays disabled while the publication is under way, which prevents a second
        // one from starting, and comes back once the result has been reported.
        QVERIFY(!field<QPushButton>("pb_submit")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(modals->done(), 10000);
        QCOMPARE(modals->titles.value(0), QStringLiteral("Success"));
        QCOMPARE(modals->texts.value(0), QStringLiteral("Your account information has been published."));
        QVERIFY(field<QPushButton>("pb_submit")->isEnabled());
        QCOMPARE(alice->nick(), QStringLiteral("ally"));
        *vcard4 = sentSince(mark, { QStringLiteral("type=\"set\""), QStringLiteral("urn:xmpp:vcard4") });
        *vcardTempWithPhoto = sentSince(mark, { QStringLiteral("vcard-temp"), QStringLiteral("<BINVAL>") });
        // Nothing left unpublished.
        QVERIFY(dialog->infoWidget()->aboutToClose());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // The dialogs' own fetches go alone through the store's queue, which the cases
        // turn by hand.
        KivOptions::instance()->setOption(QStringLiteral("options.vcard.query-own-vcard-on-login"), false);
        // Modules, contact addresses and the component have to be configured before
        // fixture.start(), because the server reads its configuration when it starts.
        KivoraTest::ProsodyServer *server = fixture.server();
        server->enableModule(QStringLiteral("lastactivity"));
        server->enableModule(QStringLiteral("server_contact_info"));
        server->setConfigOption(
            QStringLiteral("contact_info"), QStringLiteral(R"({ abuse = { "mailto:abuse@example.org" } })"));
        server->addExternalComponent(QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
        // start() returns the error text, so an empty string means success and a failure prints
        // its reason in the test log.
        QCOMPARE(fixture.start(), QString());
        // The component logs in to the running server, so it can open only after the start, with
        // the same name and secret that were registered above.
        crowd = std::make_unique<ExternalComponent>(*server, QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
        QString error;
        QVERIFY2(crowd->open(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // KivOptions is a singleton and outlives this class, so the option changed in
        // initTestCase() is set back for whatever runs next.
        KivOptions::instance()->setOption(QStringLiteral("options.vcard.query-own-vcard-on-login"), true);
    }

    void init()
    {
        modals = new KivoraTest::ModalDriver;
        fixture.newContactList();
        // Cases that install no HandClock leave the sending of queued fetches to the loader
        // itself, at this interval.
        VCardFactoryTestAccess::loader(store())->setInterval(20);
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
    }

    void cleanup()
    {
        // A HandClock is a local variable of its case, so the store has to let go of it before
        // anything below can make the loader use it again.
        store()->setLoaderClock(nullptr);
        // The dialog was built on the account, so it goes before endCase() ends the session. The
        // account is not deleted here; the pointer is just cleared.
        delete dialog;
        qDeleteAll(peers);
        peers.clear();
        fixture.endCase();
        alice = nullptr;
        delete modals;
    }

    // User Info asks the vCard 4 node first; without a card there it asks vcard-temp and
    // shows that card. No vcard-temp card either is a success without a card: the cached
    // card goes, and no error is shown.
    void userInfoFallsBackToVCardTemp_data()
    {
        QTest::addColumn<QString>("tempAnswer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("vcard-temp card") << QStringLiteral(
            "result:<vCard xmlns='vcard-temp'><FN>Member Card</FN><NICKNAME>mem</NICKNAME></vCard>")
                                         << QStringLiteral("Member Card");
        // The expected name also decides about the cache file. "Old Card" means that the dialog
        // keeps the name it was opened with while the file is gone; "Member Card" means that the
        // file exists after the refresh.
        QTest::newRow("no card anywhere") << notFound << QStringLiteral("Old Card");
    }

    void userInfoFallsBackToVCardTemp()
    {
        QFETCH(QString, tempAnswer);
        QFETCH(QString, shown);
        const XMPP::Jid member = crowdJid(QStringLiteral("member"));
        const XMPP::VCard4 old = cardFromXml(QStringLiteral("<fn><text>Old Card</text></fn>"));
        // The old card is put in the cache first, and the check on the file below proves it is
        // there. Otherwise its absence at the end would prove nothing.
        store()->storeVCard(member, old, VCardFactory::Silent);
        const QString file = VCardFactory::cacheFileName(member);
        QVERIFY(QFile::exists(file));

        open(InfoWidget::Contact, member, old);
        const int first = int(crowd->iqs().size());
        QTest::mouseClick(field<QPushButton>("pb_refresh"), Qt::LeftButton);
        QVERIFY(!field<QPushButton>("pb_refresh")->isEnabled());
        // The two requests must come one after the other: index first is the pubsub query, and
        // only its "not found" answer brings the vcard-temp query at first + 1.
        const ExternalComponent::Iq *pubsub = crowdRequest(first);
        QVERIFY(pubsub);
        QCOMPARE(pubsub->child, QStringLiteral("pubsub"));
        QCOMPARE(pubsub->to, member.bare());
        crowdAnswers(*pubsub, notFound);
        const ExternalComponent::Iq *temp = crowdRequest(first + 1);
        QVERIFY(temp);
        QCOMPARE(temp->child, QStringLiteral("vCard"));
        QCOMPARE(temp->childNamespace, QStringLiteral("vcard-temp"));
        crowdAnswers(*temp, tempAnswer);
        QTRY_VERIFY(field<QPushButton>("pb_refresh")->isEnabled());
        QCOMPARE(text("le_fullname"), shown);
        QCOMPARE(QFile::exists(file), shown != QLatin1String("Old Card"));
        // Gives a message box that is still waiting in the event queue the chance to open before
        // the case claims that none did.
        QCoreApplication::processEvents();
        QVERIFY(modals->texts.isEmpty());
    }

    // A peer's photo is read within the avatars' limits: one too large is not decoded.
    void aPeersPhotoIsBounded_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("within") << 64 << true;
        // 5000 is beyond the limit of 4096 in width alone; the height of 8 is well within it, so
        // one side is enough to drop the picture.
        QTest::newRow("wider than 4096") << 5000 << false;
    }

    void aPeersPhotoIsBounded()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        // Each row uses its own contact, pictured64 or pictured5000, so a card kept from one row
        // cannot appear in the other.
        const XMPP::Jid member = crowdJid(QStringLiteral("pictured%1").arg(width));
        open(InfoWidget::Contact, member);
        const int first = int(crowd->iqs().size());
        // ignoreMessage() does more than silence the warning: Qt Test fails the case if the
        // message never appears, so this also checks that the drop is logged.
        if (!shown)
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(QStringLiteral("Picture from the card of %1 dropped: 5000x8 pixels, larger than 4096x4096")
                               .arg(member.full())));
        dialog->doRefresh();
        const ExternalComponent::Iq *pubsub = crowdRequest(first);
        QVERIFY(pubsub);
        crowdAnswers(*pubsub, notFound);
        const ExternalComponent::Iq *temp = crowdRequest(first + 1);
        QVERIFY(temp);
        crowdAnswers(*temp,
            QStringLiteral("result:<vCard xmlns='vcard-temp'><FN>Pictured</FN><PHOTO><TYPE>image/png</TYPE>"
                           "<BINVAL>%1</BINVAL></PHOTO></vCard>")
                .arg(QString::fromLatin1(pngImage(width, 8).toBase64())));
        // The name comes from the same card as the photo, so once it shows, the photo has been
        // dealt with too. It also proves that dropping the picture does not cost the rest of the
        // card.
        QTRY_COMPARE(text("le_fullname"), QStringLiteral("Pictured"));
        QCOMPARE(!field<QToolButton>("tb_photo")->icon().isNull(), shown);
    }

    // A failed fetch tells why, with the server's text as plain text.
    void aFailedFetchTellsTheReason()
    {
        const XMPP::Jid member = crowdJid(QStringLiteral("busy"));
        open(InfoWidget::Contact, member);
        const int first = int(crowd->iqs().size());
        QString boxText;
        Qt::TextFormat format = Qt::AutoText;
        // Text and format are read while the box is open, because it may be gone after accept().
        // The format starts as AutoText, so the PlainText comparison cannot pass by default.
        modals->then<QMessageBox>([&](QMessageBox *box) {
            boxText = box->text();
            format = box->textFormat();
            box->accept();
        });
        dialog->doRefresh();
        const ExternalComponent::Iq *pubsub = crowdRequest(first);
        QVERIFY(pubsub);
        // The error is not "item not found", so no vcard-temp answer is prepared here: this one
        // reply must be enough to bring up the box. The escaped text reaches the client as <b>too
        // busy</b> and has to appear with its tags visible, not as bold type.
        crowdAnswers(*pubsub,
            QStringLiteral(
                "error:<error type='wait'><resource-constraint xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>&lt;b&gt;too busy&lt;/b&gt;</text></error>"));
        QTRY_VERIFY(modals->done());
        QVERIFY2(boxText.startsWith(QStringLiteral("Unable to retrieve information about this contact.\nReason: ")),
            qPrintable(boxText));
        QVERIFY(boxText.endsWith(QStringLiteral("<b>too busy</b>")));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(field<QPushButton>("pb_refresh")->isEnabled());
    }

    // A card another client set shows in every tab (the server's conversion into the
    // vCard 4 node keeps no organisational unit, so the department is not looked at).
    void aPeersCardFillsTheTabs()
    {
        ScriptedPeer *bob = startPeer(QStringLiteral("desk"), QStringLiteral("PeerDesk"));
        QVERIFY(bob);
        // call() passes the XML to the script's command, and the card has to be on the server
        // before the dialog asks for it.
        QVERIFY(bob->call(QStringLiteral("set_vcard_xml"),
            { { QStringLiteral("xml"),
                QStringLiteral(
                    "<vCard xmlns='vcard-temp'><FN>Bob Builder</FN><N><FAMILY>Builder</FAMILY><GIVEN>Bob</GIVEN></N>"
                    "<NICKNAME>bobby</NICKNAME><TEL><VOICE/><NUMBER>+1-555-0199</NUMBER></TEL>"
                    "<EMAIL><INTERNET/><USERID>bob@example.org</USERID></EMAIL><URL>https://example.org/bob</URL>"
                    "<ORG><ORGNAME>Kivora</ORGNAME><ORGUNIT>Builders</ORGUNIT></ORG><TITLE>Foreman</TITLE>"
                    "<ROLE>Builder</ROLE><ADR><HOME/><STREET>1 Yard Rd</STREET><LOCALITY>Springfield</LOCALITY>"
                    "<PCODE>12345</PCODE><CTRY>Kivoria</CTRY></ADR><DESC>Can we fix it?</DESC></vCard>") } }));
        open(InfoWidget::Contact, bobJid());
        dialog->doRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(text("le_fullname"), QStringLiteral("Bob Builder"), 10000);
        QCOMPARE(text("le_givenname"), QStringLiteral("Bob"));
        QCOMPARE(text("le_familyname"), QStringLiteral("Builder"));
        QCOMPARE(text("le_nickname"), QStringLiteral("bobby"));
        QCOMPARE(text("le_email"), QStringLiteral("bob@example.org"));
        // Only the end is compared, which leaves room for text in front of the number.
        QVERIFY(text("le_phone").endsWith(QStringLiteral("+1-555-0199")));
        QCOMPARE(text("le_homepage"), QStringLiteral("https://example.org/bob"));
        QCOMPARE(text("le_orgName"), QStringLiteral("Kivora"));
        QCOMPARE(text("le_title"), QStringLiteral("Foreman"));
        QCOMPARE(text("le_role"), QStringLiteral("Builder"));
        QCOMPARE(text("le_street"), QStringLiteral("1 Yard Rd"));
        QCOMPARE(text("le_city"), QStringLiteral("Springfield"));
        QCOMPARE(text("le_pcode"), QStringLiteral("12345"));
        QCOMPARE(text("le_country"), QStringLiteral("Kivoria"));
        QCOMPARE(field<QTextEdit>("te_desc")->toPlainText(), QStringLiteral("Can we fix it?"));
    }

    // The Status tab asks each online resource for its software and time, once, and shows
    // both; a resource that comes back is asked again.
    void theStatusTabAsksEveryResource()
    {
        QVERIFY(startPeer(QStringLiteral("one"), QStringLiteral("PeerOne"), QStringLiteral("+02:00")));
        ScriptedPeer *two = startPeer(QStringLiteral("two"), QStringLiteral("PeerTwo"), QStringLiteral("-03:30"));
        QVERIFY(two);
        alice->dj_add(bobJid(), QStringLiteral("Bob"), {}, true);
        // Both resources must be in the contact list before the mark is taken and the dialog
        // opens, so that the counts below start from a known set of two.
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(bobJid()) && alice->find(bobJid())->userResourceList().size() == 2, 10000);

        const int mark = sentMark();
        open(InfoWidget::Contact, bobJid());
        field<QTabWidget>("tabwidget")->setCurrentWidget(field<QWidget>("tab_status"));
        QTRY_VERIFY_WITH_TIMEOUT(
            statusText().contains(QStringLiteral("PeerOne")) && statusText().contains(QStringLiteral("PeerTwo")),
            10000);
        // Time answers arrive apart from version answers, so they get their own wait. The offsets
        // are shortened for display: +02:00 becomes UTC+2 and -03:30 becomes UTC-3:30.
        QTRY_VERIFY(
            statusText().contains(QStringLiteral("UTC+2")) && statusText().contains(QStringLiteral("UTC-3:30")));
        // Two resources give exactly two queries of each kind. Last activity is not asked for at
        // all, since the contact is online.
        QCOMPARE(sentSince(mark, { QStringLiteral("jabber:iq:version") }), 2);
        QCOMPARE(sentSince(mark, { QStringLiteral("urn:xmpp:time") }), 2);
        QCOMPARE(sentSince(mark, { QStringLiteral("jabber:iq:last") }), 0);
        QVERIFY(statusText().contains(QStringLiteral("KivOS")));
        // Leaves a picture of the tab in the build directory, or in the current one if the
        // variable is not set. A picture that cannot be written fails the case.
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/infodlg-status.png")));

        // The resource has to vanish from the list before it returns, or the client would see no
        // new arrival. The version count then goes from 2 to 3 and not to 4, because the resource
        // that stayed online is not asked again.
        two->stop();
        QTRY_COMPARE_WITH_TIMEOUT(alice->find(bobJid())->userResourceList().size(), 1, 10000);
        QVERIFY(startPeer(QStringLiteral("two"), QStringLiteral("PeerTwo"), QStringLiteral("-03:30")));
        QTRY_COMPARE_WITH_TIMEOUT(sentSince(mark, { QStringLiteral("jabber:iq:version") }), 3, 10000);
        // Compared without waiting, so the time query must already have left when the third
        // version query is seen.
        QCOMPARE(sentSince(mark, { QStringLiteral("urn:xmpp:time") }), 3);
    }

    // A contact with no resource and no known time is asked once for its last activity;
    // a negative count of seconds is no time.
    void anOfflineContactIsAskedForItsLastActivity_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<bool>("timeShown");
        QTest::newRow("903 seconds") << QStringLiteral("903") << true;
        QTest::newRow("negative") << QStringLiteral("-903") << false;
    }

    void anOfflineContactIsAskedForItsLastActivity()
    {
        QFETCH(QString, seconds);
        QFETCH(bool, timeShown);
        // The first three letters of the row's name make the address, giving away903 and awayneg,
        // so the second row does not meet a contact whose time is already known.
        const XMPP::Jid contact
            = crowdJid(QStringLiteral("away") + QString::fromLatin1(QTest::currentDataTag()).left(3));
        alice->dj_add(contact, QStringLiteral("Away"), {}, false);
        QTRY_VERIFY(alice->find(contact));
        QVERIFY(alice->find(contact)->lastAvailable().isNull());

        const int first = int(crowd->iqs().size());
        open(InfoWidget::Contact, contact);
        const ExternalComponent::Iq *last = nullptr;
        // Opening the dialog may send other requests to the contact too, so the query is searched
        // for by its namespace instead of being expected at a fixed index.
        QVERIFY(KivoraTest::waitUntil([&] {
            for (int i = first; i < crowd->iqs().size(); ++i) {
                if (crowd->iqs().at(i).childNamespace == QLatin1String("jabber:iq:last")) {
                    last = &crowd->iqs().at(i);
                    return true;
                }
            }
            return false;
        }));
        QCOMPARE(last->to, contact.bare());
        crowdAnswers(*last,
            QStringLiteral("result:<query xmlns='jabber:iq:last' seconds='%1'>Gone fishing</query>").arg(seconds));
        // The status message is shown in both rows, so it marks the moment the answer has been
        // handled, even where no time is expected.
        QTRY_VERIFY(statusText().contains(QStringLiteral("Gone fishing")));
        const QDateTime when = alice->find(contact)->lastAvailable();
        QCOMPARE(when.isValid(), timeShown);
        if (timeShown) {
            // An answer of 903 seconds means the contact was last there 903 seconds before now.
            // The 5 seconds of slack cover the time between the client's calculation and this one.
            const QDateTime expected = QDateTime::currentDateTime().addSecs(-903);
            QVERIFY(qAbs(when.secsTo(expected)) <= 5);
        }
        QCOMPARE(statusText().contains(QStringLiteral("Last Available")), timeShown);
        // A comparison adds 1 when true and 0 when false, so this counts the last activity
        // queries, including any sent after the answer.
        int asked = 0;
        for (int i = first; i < crowd->iqs().size(); ++i)
            asked += crowd->iqs().at(i).childNamespace == QLatin1String("jabber:iq:last");
        QCOMPARE(asked, 1);
    }

    // The own server's address lists the contact addresses it advertises.
    void theOwnServerListsItsContactAddresses()
    {
        XMPP::ServerInfoManager *info = alice->client()->serverInfoManager();
        // The fields arrive some time after login. They have to be there before the dialog opens,
        // because its text is checked at once, without a wait.
        QTRY_VERIFY(!info->serverInfoFields().isEmpty());
        QCOMPARE(InfoStatusTab::serverAddressesText(info->serverInfoFields()),
            QStringLiteral("<b>Abuse:</b><br>  mailto:abuse@example.org<br>"));
        open(InfoWidget::Contact, XMPP::Jid(alice->jid().domain()));
        QVERIFY(statusText().contains(QStringLiteral("Abuse:")));
        QVERIFY(statusText().contains(QStringLiteral("mailto:abuse@example.org")));
        delete dialog;
        // The component's domain is a server address as well, but not that of the account's own
        // server, so the tab must not show the own server's contacts there.
        open(InfoWidget::Contact, XMPP::Jid(crowd->domain()));
        QVERIFY(statusText().isEmpty());
    }

    // With a server that converts the card into avatars only the vCard 4 item goes out;
    // the photo viewer opens on the photo.
    void publishingTheOwnCardOnAConvertingServer()
    {
        // The choice between one and two publications depends on this feature, so it has to be
        // discovered before the card is submitted.
        QTRY_VERIFY(alice->client()->serverInfoManager()->accountFeatures().hasAvatarConversion());
        int vcard4 = 0;
        int vcardTemp = 0;
        publishOwnCard(&vcard4, &vcardTemp);
        QCOMPARE(vcard4, 1);
        QCOMPARE(vcardTemp, 0);
        QTest::mouseClick(field<QToolButton>("tb_photo"), Qt::LeftButton);
        // The viewer is looked up among the dialog's children right after the click, so it has to
        // be created by the click itself and with the dialog as its ancestor.
        QVERIFY(dialog->findChild<ShowPhotoDlg *>());
    }

    // An own fetch that cannot be made (the account went offline before its turn) fails
    // and releases the dialog.
    void aFailedOwnFetchSaysSo()
    {
        HandClock clock;
        store()->setLoaderClock(&clock);
        open(InfoWidget::Own, alice->jid());
        dialog->doRefresh();
        // The fetch is only queued at this point, since the clock has not been turned, yet the
        // dialog already counts as busy.
        QVERIFY(!field<QPushButton>("pb_refresh")->isEnabled());
        alice->logout(true, KivAccount::statusAfterLogout());
        QTRY_VERIFY(!alice->isConnected());
        modals->thenClick(QMessageBox::Ok);
        // The logout is complete, so this tick gives the queued fetch its turn while the account
        // is offline. Turning the clock earlier would send a normal request.
        clock.turn();
        QTRY_VERIFY(modals->done());
        QCOMPARE(modals->titles.value(0), QStringLiteral("Error"));
        QCOMPARE(modals->texts.value(0),
            QStringLiteral("Unable to retrieve your account information.  Perhaps you haven't entered any yet."));
        QVERIFY(field<QPushButton>("pb_refresh")->isEnabled());
        QVERIFY(!dialog->infoWidget()->isBusy());
    }

    // A publication that fails keeps what the user typed as unpublished: closing still asks.
    void aFailedPublishKeepsTheEdits()
    {
        open(InfoWidget::Own, alice->jid(), ownCardWithPhoto());
        // Selecting everything first makes the typed text replace "Alice Example" instead of being
        // added to it.
        field("le_fullname")->selectAll();
        field("le_fullname")->setFocus();
        QTest::keyClicks(field("le_fullname"), QStringLiteral("Alice Edited"));
        modals->thenClick(QMessageBox::Ok);
        QTest::mouseClick(field<QPushButton>("pb_submit"), Qt::LeftButton);
        // The session ends before any answer is read.
        alice->client()->close(true);
        QTRY_VERIFY(modals->done());
        QVERIFY(
            modals->texts.value(0).startsWith(QStringLiteral("Unable to publish your account information.\nReason: ")));
        QVERIFY(field<QPushButton>("pb_submit")->isEnabled());
        QCOMPARE(text("le_fullname"), QStringLiteral("Alice Edited"));

        modals->thenClick(QStringLiteral("No"));
        dialog->close();
        // Checked without waiting: close() returns only after the question has been answered.
        QVERIFY(modals->done());
        // The pointer would be null if closing had destroyed the dialog.
        QVERIFY(dialog);
        QVERIFY(modals->saw(QStringLiteral("You have not published your account information changes.")));
    }

    // Photo checks from presences start one per tick, behind a request made after them.
    void photoChecksWaitBehindAnExplicitRequest()
    {
        HandClock clock;
        store()->setLoaderClock(&clock);
        const int first = int(crowd->iqs().size());
        // Both checks are queued before the dialog asks, yet the expected order is asked, p1, p2:
        // the explicit request overtakes them, and they keep their own order.
        store()->checkPhotoHash(alice, crowdJid(QStringLiteral("p1")), {}, QByteArray(20, 'x'));
        store()->checkPhotoHash(alice, crowdJid(QStringLiteral("p2")), {}, QByteArray(20, 'y'));
        open(InfoWidget::Contact, crowdJid(QStringLiteral("asked")));
        dialog->doRefresh();
        QVERIFY(clock.isActive());

        const QStringList expected { QStringLiteral("asked pubsub"), QStringLiteral("p1 vCard"),
            QStringLiteral("p2 vCard") };
        for (int i = 0; i < expected.size(); ++i) {
            clock.turn();
            const ExternalComponent::Iq *iq = crowdRequest(first + i);
            QVERIFY(iq);
            QCOMPARE(XMPP::Jid(iq->to).node() + QLatin1Char(' ') + iq->child, expected.at(i));
            // Flushing before the count makes sure that a second request sent on the same tick
            // would have arrived and be noticed. After turn i the list must hold exactly first + i
            // + 1 entries.
            QVERIFY(crowd->flush());
            QCOMPARE(crowd->iqs().size(), first + i + 1);
        }
        // Three turns have emptied the queue, so the loader must have stopped its clock.
        QVERIFY(!clock.isActive());
        // The answers are held back until now, so the requests of p1 and p2 went out without
        // waiting for the earlier ones to be answered.
        for (int i = 0; i < expected.size(); ++i)
            crowdAnswers(crowd->iqs().at(first + i), notFound);
        // The explicit request goes on with vcard-temp.
        const ExternalComponent::Iq *fallback = crowdRequest(first + int(expected.size()));
        // This fourth request, at first + 3, arrives although the clock is not turned again, so
        // the step to vcard-temp does not wait for another tick.
        QVERIFY(fallback);
        QCOMPARE(fallback->child, QStringLiteral("vCard"));
        crowdAnswers(*fallback, notFound);
        QTRY_VERIFY(field<QPushButton>("pb_refresh")->isEnabled());
    }

    // Without the conversion feature (prosody without vcard_legacy) the vCard 4 item is
    // followed by a vcard-temp set that carries the photo.
    void publishingTheOwnCardWithoutConversion()
    {
        // init() has already logged in to the server as first configured, so that session ends
        // before the restart. This case has to stay the last: Qt Test runs slots in the order of
        // their declaration, and neither the conversion module nor the component's connection is
        // brought back afterwards.
        fixture.endCase();
        KivoraTest::ProsodyServer *server = fixture.server();
        server->stop();
        server->disableModule(QStringLiteral("vcard_legacy"));
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        fixture.newContactList();
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        // Waiting for this first shows that the account's features have been read, so the missing
        // conversion below is a real answer and not one that is still on its way.
        QTRY_VERIFY(alice->client()->serverInfoManager()->hasPEP());
        QVERIFY(!alice->client()->serverInfoManager()->accountFeatures().hasAvatarConversion());
        QVERIFY(!alice->client()->serverInfoManager()->serverFeatures().hasAvatarConversion());
        int vcard4 = 0;
        int vcardTemp = 0;
        publishOwnCard(&vcard4, &vcardTemp);
        QCOMPARE(vcard4, 1);
        QCOMPARE(vcardTemp, 1);
    }
};

// Registers the class with the test program. The moc file is included below because a class with
// Q_OBJECT that is defined in a source file needs its generated code in the same translation unit.
KIVORA_TEST(InfoDlgServerTest)

#include "tst_infodlg_server.moc"
