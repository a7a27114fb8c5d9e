#include "testregistry.h"
#include "testwait.h"

#include "basicxmlsyntaxhighlighter.h"
#include "client.h"
#include "contactlistaccountmenu.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "message.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "windowregistry.h"
#include "windowsof.h"
#include "xmlconsole.h"
#include "xmlprompt.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCrypto>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace {

// The consoles as the controller makes them for the window registry.
class ConsoleWindows : public WindowRegistry::Maker {
public:
    XmlConsole *createXmlConsole(KivAccount *account) override { return new XmlConsole(account); }
};

struct Record {
    QColor background;
    QString text;
};

// The view's records, once those waiting for the event loop are in.
QList<Record> records(XmlConsole *console)
{
    console->flushRecords();
    QList<Record> found;
    const auto *te = console->findChild<QPlainTextEdit *>(QStringLiteral("te"));
    for (QTextBlock block = te->document()->firstBlock(); block.isValid(); block = block.next()) {
        if (XmlConsole::isRecordStart(block))
            found.append({ block.blockFormat().background().color(), block.text() });
        else if (!found.isEmpty())
            found.last().text += QLatin1Char('\n') + block.text();
    }
    return found;
}

QStringList textsOf(XmlConsole *console)
{
    QStringList texts;
    for (const Record &record : records(console))
        texts << record.text;
    return texts;
}

QCheckBox *box(const XmlConsole *console, const char *name)
{
    return console->findChild<QCheckBox *>(QLatin1String(name));
}

void click(const XmlConsole *console, const char *name)
{
    QTest::mouseClick(console->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

const QColor incoming(255, 250, 205);
const QColor outgoing(255, 182, 193);

} // namespace

// The XML console of accounts logged in to the private prosody: what it shows of the
// live traffic and of the account's ring, its filters, and XML the user types.
class XmlConsoleServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::ServerFixture fixture;
    ConsoleWindows windows;

    static XmlConsole *consoleOf(KivAccount *account) { return KivoraTest::windowOf<XmlConsole>(account, XMPP::Jid()); }

private slots:
    void initTestCase()
    {
        // Room for a stanza larger than the client keeps of one.
        fixture.server()->setConfigOption(QStringLiteral("c2s_stanza_size_limit"), QStringLiteral("2 * 1024 * 1024"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        KivOptions::reset();
        fixture.newContactList();
        fixture.environment()->windows.setMaker(&windows);
    }

    void cleanup() { fixture.endCase(); }

    void menusOpenOneConsoleTitledByTheAccountCount()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("title")));
        QVERIFY(alice);
        MainWin window(false, false, fixture.contactList());
        IconAction *entry = window.actionList()
                                ->actionsForType(KivActionList::ListTypeMainWindow)
                                .action(QStringLiteral("menu_xml_console"));
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        entry->trigger();
        XmlConsole *console = consoleOf(alice);
        QVERIFY(console);
        QVERIFY(console->isVisible());
        QCOMPARE(console->windowTitle(), QStringLiteral("XMPP Console"));
        QCOMPARE(console->size(), QSize(560, 400));
        QVERIFY(!box(console, "ck_enable")->isChecked());
        QVERIFY(!box(console, "ck_sm")->isChecked());

        // Closing only hides it; the account menu raises the same one.
        console->close();
        QVERIFY(!console->isVisible());
        ContactListAccountMenu menu(alice, nullptr);
        QAction *consoleEntry = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->text() == QStringLiteral("&XMPP Console"))
                consoleEntry = action;
        }
        QVERIFY(consoleEntry);
        QVERIFY(consoleEntry->isEnabled());
        consoleEntry->trigger();
        QCOMPARE(consoleOf(alice), console);
        QVERIFY(console->isVisible());
        QCOMPARE(KivoraTest::windowsOf<XmlConsole>(alice, XMPP::Jid()).size(), 1);

        KivAccount *bob = fixture.loggedIn(fixture.freshUser(QStringLiteral("title")));
        QVERIFY(bob);
        QCOMPARE(console->windowTitle(), alice->name() + QStringLiteral(": XMPP Console"));
    }

    void liveTrafficShowsBothDirectionsOnlyWhileEnabled()
    {
        const auto pair = fixture.freshPair(QStringLiteral("live"), QStringLiteral("peer"));
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->showXmlConsole();
        XmlConsole *console = consoleOf(alice);
        QVERIFY(console);

        auto send = [](KivAccount *from, KivAccount *to, const QString &body) {
            XMPP::Message message(to->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            from->client()->sendMessage(message);
        };
        send(alice, bob, QStringLiteral("unseen while off"));
        QVERIFY(KivoraTest::waitUntil([alice] {
            for (const XmlRing::Entry &entry : alice->xmlRingBuffer()) {
                if (entry.text.contains(QLatin1String("unseen while off")))
                    return true;
            }
            return false;
        }));
        QVERIFY(records(console).isEmpty());

        QTest::mouseClick(box(console, "ck_enable"), Qt::LeftButton);
        QVERIFY(box(console, "ck_enable")->isChecked());
        send(alice, bob, QStringLiteral("hello from the console"));
        send(bob, alice, QStringLiteral("the reply"));
        QVERIFY(KivoraTest::waitUntil([console] {
            for (const Record &record : records(console)) {
                if (record.text.contains(QLatin1String("the reply")))
                    return true;
            }
            return false;
        }));
        QColor sentColour;
        QColor replyColour;
        for (const Record &record : records(console)) {
            if (record.text.contains(QLatin1String("hello from the console")))
                sentColour = record.background;
            if (record.text.contains(QLatin1String("the reply")))
                replyColour = record.background;
        }
        QCOMPARE(sentColour, outgoing);
        QCOMPARE(replyColour, incoming);
        QVERIFY(!textsOf(console).join(QString()).contains(QLatin1String("unseen while off")));
        console->show();
        console->grab().save(QStringLiteral("xmlconsole.png"));

        // A bare JID filter takes every resource of the peer; stanzas of others go.
        console->findChild<QLineEdit *>(QStringLiteral("le_jid"))->setText(bob->jid().bare());
        click(console, "pb_clear");
        QVERIFY(records(console).isEmpty());
        send(alice, bob, QStringLiteral("filtered in"));
        send(alice, alice, QStringLiteral("filtered out"));
        QVERIFY(KivoraTest::waitUntil([console] { return textsOf(console).join(QString()).contains("filtered in"); }));
        QVERIFY(!textsOf(console).join(QString()).contains(QLatin1String("filtered out")));
    }

    void replayFollowsTheFiltersAndLeavesEnableAsItWas()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("replay")));
        QVERIFY(alice);
        alice->showXmlConsole();
        XmlConsole *console = consoleOf(alice);
        QVERIFY(console);
        const QList<XmlRing::Entry> ring = alice->xmlRingBuffer();
        QVERIFY(ring.size() > 5);

        // Everything ticked: every record, oldest first, behind its time stamp.
        box(console, "ck_sm")->setChecked(true);
        click(console, "pb_dumpRingbuf");
        QVERIFY(!box(console, "ck_enable")->isChecked());
        const QList<Record> shown = records(console);
        QCOMPARE(shown.size(), ring.size());
        for (int i = 0; i < ring.size(); ++i) {
            QCOMPARE(shown.at(i).text,
                QStringLiteral("<!-- TS:") + ring.at(i).time.toString(Qt::ISODate) + QStringLiteral("-->")
                    + ring.at(i).text);
            QCOMPARE(shown.at(i).background, ring.at(i).kind == XmlRing::Outgoing ? outgoing : incoming);
        }

        // No SASL payload or password in what the ring gave.
        const QString all = textsOf(console).join(QLatin1Char('\n'));
        QVERIFY(all.contains(QLatin1String("<auth")));
        QVERIFY(!all.contains(QStringLiteral("pw-") + alice->jid().node()));
        static const QRegularExpression saslPayload(QStringLiteral("<(auth|response)\\b[^>]*>(?!\\[hidden\\])[^<]+</"));
        QVERIFY2(!saslPayload.match(all).hasMatch(), qPrintable(saslPayload.match(all).captured()));

        // Without iq: message, presence and stream features stay.
        click(console, "pb_clear");
        box(console, "ck_enable")->setChecked(true);
        box(console, "ck_iq")->setChecked(false);
        click(console, "pb_dumpRingbuf");
        QVERIFY(box(console, "ck_enable")->isChecked());
        const QString withoutIq = textsOf(console).join(QLatin1Char('\n'));
        QVERIFY(!withoutIq.contains(QLatin1String("--><iq")));
        QVERIFY(withoutIq.contains(QLatin1String("--><presence")));
        QVERIFY(withoutIq.contains(QLatin1String("--><features")));
    }

    // A console opened after the traffic shows a stanza of normal size as it was printed
    // whole, and of a very large one its first part, cut before a tag and saying so.
    void replayShowsLargeStanzasCutBeforeATag()
    {
        const auto pair = fixture.freshPair(QStringLiteral("bulky"), QStringLiteral("reader"));
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        const QString to = bob->jid().full();
        alice->client()->send(QStringLiteral("<message to='%1' id='kiv-small' type='chat'><body>Kivora "
                                             "small</body></message>")
                                  .arg(to));
        // Long rows rather than many: what the sender keeps to send again is counted by node.
        const QString filler(100, QLatin1Char('k'));
        QString items;
        for (int i = 0; i < 3000; ++i)
            items += QStringLiteral("<item n='%1'>Kivora row %1 %2</item>").arg(i).arg(filler);
        alice->client()->send(QStringLiteral("<message to='%1' id='kiv-large'><body>first</body><rows "
                                             "xmlns='urn:example:kivora'>%2</rows></message>")
                                  .arg(to, items));
        const auto ringText = [bob](const QString &id) {
            for (const XmlRing::Entry &entry : bob->xmlRingBuffer()) {
                if (entry.kind == XmlRing::Incoming && entry.text.contains(id))
                    return entry.text;
            }
            return QString();
        };
        QVERIFY(KivoraTest::waitUntil([&] { return !ringText(QStringLiteral("kiv-large")).isEmpty(); }, 20000));

        bob->showXmlConsole();
        XmlConsole *console = consoleOf(bob);
        QVERIFY(console);
        box(console, "ck_sm")->setChecked(true);
        click(console, "pb_dumpRingbuf");
        QString small;
        QString large;
        for (const QString &text : textsOf(console)) {
            if (text.contains(QLatin1String("id=\"kiv-small\"")))
                small = text;
            if (text.contains(QLatin1String("id=\"kiv-large\"")))
                large = text;
        }
        QVERIFY2(small.contains(QLatin1String("><message ")), qPrintable(small));
        QVERIFY2(small.contains(QLatin1String("<body>Kivora small</body>\n")), qPrintable(small));
        QVERIFY(small.trimmed().endsWith(QLatin1String("</message>")));
        QCOMPARE(small.mid(small.indexOf(QLatin1String("<message"))).trimmed(),
            ringText(QStringLiteral("kiv-small")).trimmed());
        QVERIFY(!small.contains(QLatin1String("<!-- cut")));

        // The large one: the ring keeps its whole start, then the note where it was cut;
        // the console shows the start of that.
        const QString kept = ringText(QStringLiteral("kiv-large"));
        QVERIFY(kept.contains(QLatin1String("<body>first</body>")));
        QVERIFY(kept.contains(QStringLiteral("<item n=\"0\">Kivora row 0 %1</item>").arg(filler)));
        QVERIFY(!kept.contains(QLatin1String("Kivora row 2999")));
        static const QRegularExpression note(QStringLiteral("\n<!-- cut after (\\d+) characters -->\n$"));
        const QRegularExpressionMatch cut = note.match(kept);
        QVERIFY2(cut.hasMatch(), qPrintable(kept.right(300)));
        QCOMPARE(cut.captured(1).toLongLong(), cut.capturedStart() + 1);
        QVERIFY(cut.capturedStart() <= XMPP::Client::maxXmlTextLength);
        QVERIFY2(kept.left(cut.capturedStart()).endsWith(QLatin1String("</item>")), qPrintable(kept.right(300)));
        QVERIFY2(large.contains(QLatin1String("--><message ")), qPrintable(large.left(300)));
        QVERIFY(large.contains(QLatin1String("<body>first</body>")));
        console->show();
        console->grab().save(QStringLiteral("xmlconsole-cut.png"));
    }

    // What the ring keeps of a received stanza is printed when the console shows it: the
    // secrets it carries are hidden then, in the ring's text and in the console alike.
    void secretsInReceivedStanzasStayHiddenInTheReplay_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("kept");
        QTest::newRow("relay password") << "<services xmlns='urn:xmpp:extdisco:2'><service host='turn.example.org' "
                                           "type='turn' username='kivora' password='turn-s3cret'/></services>"
                                        << "turn-s3cret"
                                        << "turn.example.org";
        QTest::newRow("upload authorization")
            << "<slot xmlns='urn:xmpp:http:upload:0'><put url='https://upload.example.org/f'><header "
               "name='Authorization'>Basic a2l2b3JhOnMzY3JldA==</header></put></slot>"
            << "a2l2b3JhOnMzY3JldA=="
            << "upload.example.org";
        QTest::newRow("registration password")
            << "<query xmlns='jabber:iq:register'><username>kivora</username><password>reg-s3cret</password></query>"
            << "reg-s3cret"
            << "<username>kivora</username>";
        QTest::newRow("a plain body") << "<body>Kivora says password</body>"
                                      << ""
                                      << "<body>Kivora says password</body>";
    }

    void secretsInReceivedStanzasStayHiddenInTheReplay()
    {
        QFETCH(QString, payload);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        const auto pair = fixture.freshPair(QStringLiteral("teller"), QStringLiteral("keeper"));
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->client()->send(QStringLiteral("<message to='%1' id='kiv-secret' type='chat'>%2</message>")
                                  .arg(bob->jid().full(), payload));
        const auto ringText = [bob] {
            for (const XmlRing::Entry &entry : bob->xmlRingBuffer()) {
                if (entry.kind == XmlRing::Incoming && entry.text.contains(QLatin1String("kiv-secret")))
                    return entry.text;
            }
            return QString();
        };
        QVERIFY(KivoraTest::waitUntil([&] { return !ringText().isEmpty(); }, 10000));
        const QString text = ringText();
        QVERIFY2(text.contains(kept), qPrintable(text));
        if (!secret.isEmpty())
            QVERIFY2(!text.contains(secret), qPrintable(text));

        bob->showXmlConsole();
        XmlConsole *console = consoleOf(bob);
        QVERIFY(console);
        box(console, "ck_sm")->setChecked(true);
        click(console, "pb_dumpRingbuf");
        const QString shown = textsOf(console).join(QLatin1Char('\n'));
        QVERIFY2(shown.contains(kept), qPrintable(shown.right(2000)));
        if (!secret.isEmpty())
            QVERIFY(!shown.contains(secret));
    }

    // A disabled account has no traffic to show: its console goes with the switch.
    void disablingTheAccountClosesItsConsole()
    {
        KivAccount *alice
            = fixture.contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("off"))));
        QVERIFY(alice && alice->enabled() && !alice->isActive());
        alice->showXmlConsole();
        QPointer<XmlConsole> console = consoleOf(alice);
        QVERIFY(console && console->isVisible());
        alice->setEnabled(false);
        QVERIFY(!alice->enabled());
        QVERIFY(console.isNull());
        // Enabled again, it opens a new one when asked.
        alice->setEnabled(true);
        alice->showXmlConsole();
        QVERIFY(consoleOf(alice));
    }

    void secretsStayHiddenInTheLiveView()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.xml-console.enable-at-login"), true);
        const QString user = fixture.freshUser(QStringLiteral("secret"));
        KivAccount *alice = fixture.loggedIn(user);
        QVERIFY(alice);
        XmlConsole *console = consoleOf(alice);
        QVERIFY(console);
        QVERIFY(console->isVisible());
        QVERIFY(box(console, "ck_enable")->isChecked());
        const QString all = textsOf(console).join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QLatin1String("<auth")), qPrintable(all.left(2000)));
        QVERIFY(!all.contains(QStringLiteral("pw-") + user));
        static const QRegularExpression saslPayload(QStringLiteral("<(auth|response)\\b[^>]*>(?!\\[hidden\\])[^<]+</"));
        QVERIFY2(!saslPayload.match(all).hasMatch(), qPrintable(saslPayload.match(all).captured()));
    }

    void typedXmlIsCheckedThenSentAsTyped()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("typist")));
        QVERIFY(alice);
        alice->showXmlConsole();
        XmlConsole *console = consoleOf(alice);
        console->enableLogging();
        click(console, "pb_input");
        QPointer<XmlPrompt> prompt = console->findChild<XmlPrompt *>();
        QVERIFY(prompt);
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->windowTitle(), QStringLiteral("XML Input"));
        click(console, "pb_input");
        QCOMPARE(console->findChildren<XmlPrompt *>().size(), 1);

        KivoraTest::ModalDriver driver;
        driver.thenClick(QMessageBox::Ok);
        prompt->textEdit()->setPlainText(QStringLiteral("<a/><b/>"));
        QTest::mouseClick(prompt->transmitButton(), Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.titles, QStringList { QStringLiteral("Malformed XML") });
        QCOMPARE(driver.texts, QStringList { QStringLiteral("You have entered malformed XML input.") });
        QVERIFY(prompt);
        QCOMPARE(prompt->textEdit()->toPlainText(), QStringLiteral("<a/><b/>"));

        const QString query
            = QStringLiteral("<iq type='get' to='%1' id='typed-1'><query xmlns='jabber:iq:version'/></iq>")
                  .arg(alice->jid().domain());
        prompt->textEdit()->setPlainText(query);
        QTest::mouseClick(prompt->transmitButton(), Qt::LeftButton);
        QTRY_VERIFY(!prompt);
        QVERIFY(KivoraTest::waitUntil([console] {
            for (const Record &record : records(console)) {
                if (record.background == incoming && record.text.contains(QLatin1String("typed-1"))
                    && record.text.contains(QLatin1String("<name>")))
                    return true;
            }
            return false;
        }));
        bool sentAsTyped = false;
        for (const Record &record : records(console))
            sentAsTyped = sentAsTyped || (record.background == outgoing && record.text == query);
        QVERIFY(sentAsTyped);
    }

    void filterByKindAndAddress_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("untick");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("shown");
        const QString chat = QStringLiteral("<message to='x@localhost/home' from='y@localhost/a'><body/></message>");
        QTest::newRow("all ticked, malformed") << "<a><b>"
                                               << "tick:ck_sm" << QString() << true;
        QTest::newRow("filter, malformed") << "<a><b>"
                                           << "ck_iq" << QString() << false;
        QTest::newRow("iq without iq") << "<iq type='get'/>"
                                       << "ck_iq" << QString() << false;
        QTest::newRow("message without iq") << chat << "ck_iq" << QString() << true;
        QTest::newRow("presence without presence") << "<presence/>"
                                                   << "ck_presence" << QString() << false;
        QTest::newRow("message without message") << chat << "ck_message" << QString() << false;
        QTest::newRow("features without iq") << "<stream:features><bind/></stream:features>"
                                             << "ck_iq" << QString() << true;
        QTest::newRow("ack without sm") << "<a xmlns='urn:xmpp:sm:3' h='1'/>" << QString() << QString() << false;
        QTest::newRow("request without sm") << "<r xmlns='urn:xmpp:sm:3'/>" << QString() << QString() << false;
        QTest::newRow("ack with sm") << "<a xmlns='urn:xmpp:sm:3' h='1'/>"
                                     << "tick:ck_sm" << QString() << true;
        QTest::newRow("bare filter, to") << chat << "tick:ck_sm"
                                         << "x@localhost" << true;
        QTest::newRow("bare filter, from") << chat << "tick:ck_sm"
                                           << "y@localhost" << true;
        QTest::newRow("full filter, other resource") << chat << "tick:ck_sm"
                                                     << "x@localhost/work" << false;
        QTest::newRow("full filter, same resource") << chat << "tick:ck_sm"
                                                    << "x@localhost/home" << true;
        QTest::newRow("filter, no addresses") << "<stream:features/>"
                                              << "tick:ck_sm"
                                              << "x@localhost" << false;
        QTest::newRow("invalid filter") << chat << "tick:ck_sm"
                                        << "@@" << false;
        QTest::newRow("time stamp comment") << "<!-- TS:2026-01-01T00:00:00--><iq/>"
                                            << "ck_iq" << QString() << false;
    }

    void filterByKindAndAddress()
    {
        QFETCH(QString, xml);
        QFETCH(QString, untick);
        QFETCH(QString, jid);
        QFETCH(bool, shown);
        fixture.contactList()->loadAccounts({ fixture.record(QStringLiteral("alice")) });
        KivAccount *account = fixture.contactList()->accounts().value(0);
        QVERIFY(account);
        XmlConsole console(account);
        QVERIFY(console.filterRejects(QStringLiteral("<presence/>")));
        console.enableLogging();
        if (untick.startsWith(QLatin1String("tick:")))
            console.findChild<QCheckBox *>(untick.mid(5))->setChecked(true);
        else if (!untick.isEmpty())
            console.findChild<QCheckBox *>(untick)->setChecked(false);
        console.findChild<QLineEdit *>(QStringLiteral("le_jid"))->setText(jid);
        QCOMPARE(!console.filterRejects(xml), shown);
    }

    void viewFollowsNewRecordsOnlyFromTheBottom()
    {
        fixture.contactList()->loadAccounts({ fixture.record(QStringLiteral("alice")) });
        XmlConsole console(fixture.contactList()->accounts().value(0));
        console.show();
        console.enableLogging();
        QScrollBar *bar = console.findChild<QPlainTextEdit *>(QStringLiteral("te"))->verticalScrollBar();
        for (int i = 0; i < 200; ++i)
            console.showRecord(true, QStringLiteral("<message id='a%1'/>").arg(i));
        console.flushRecords();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        for (int i = 0; i < 10; ++i)
            console.showRecord(false, QStringLiteral("<message id='b%1'/>").arg(i));
        console.flushRecords();
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up to read, the view stays where the user left it.
        bar->setValue(bar->maximum() / 2);
        const int reading = bar->value();
        for (int i = 0; i < 10; ++i)
            console.showRecord(false, QStringLiteral("<message id='c%1'/>").arg(i));
        console.flushRecords();
        QCOMPARE(bar->value(), reading);
        QVERIFY(bar->maximum() > reading);
    }

    void keptRecordsAreCappedAndLongLinesStayQuick()
    {
        fixture.contactList()->loadAccounts({ fixture.record(QStringLiteral("alice")) });
        KivAccount *account = fixture.contactList()->accounts().value(0);
        XmlConsole console(account);
        console.enableLogging();
        box(&console, "ck_sm")->setChecked(true);
        console.setMaximumRecords(10);
        for (int i = 0; i < 25; ++i)
            console.showRecord(i % 2 == 0, QStringLiteral("<message id='m%1'/>").arg(i));
        const QStringList texts = textsOf(&console);
        QVERIFY(console.recordCount() <= 10);
        QCOMPARE(console.recordCount(), texts.size());
        QCOMPARE(texts.last(), QStringLiteral("<message id='m24'/>"));
        QVERIFY(!texts.contains(QStringLiteral("<message id='m0'/>")));
        // What is left is whole: the newest records, each in its frame, in order.
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(texts.at(i), QStringLiteral("<message id='m%1'/>").arg(25 - texts.size() + i));

        // A megabyte on one line is shown up to a bound, saying what it left out, and
        // coloured only at its start.
        const QString body(1024 * 1024, QLatin1Char('x'));
        const QString huge = QStringLiteral("<message><body>") + body + QStringLiteral("</body></message>");
        console.showRecord(true, huge);
        QVERIFY(textsOf(&console).last().startsWith(QStringLiteral("<message><body>xxx")));
        console.flushRecords();
        const QTextBlock note = console.findChild<QPlainTextEdit *>(QStringLiteral("te"))->document()->lastBlock();
        QCOMPARE(note.text(), QStringLiteral("[%1 more characters not shown]").arg(huge.size() - 32 * 1024));
        const QTextBlock block = note.previous();
        QCOMPARE(block.length() - 1, 32 * 1024);
        int colouredEnd = 0;
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            colouredEnd = qMax(colouredEnd, range.start + range.length);
        QVERIFY(colouredEnd > 0);
        QVERIFY(colouredEnd <= BasicXMLSyntaxHighlighter::colouredLength);
    }
};

KIVORA_TEST(XmlConsoleServerTest)
#include "tst_xmlconsole_server.moc"
