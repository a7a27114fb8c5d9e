/*
 * Runs the search dialog against a live directory service: a Python script held in a string
 * answers the queries as an external component of a local server, and the cases drive the widgets
 * from outside. The user part of the service address and the nickname searched for choose the
 * script's behaviour, so one component covers success, refusal, delay and an empty answer. A
 * submitted search goes from the dialog to the script, which reports it as a "searched" event
 * before it answers, so a case can check both what was sent and what is shown. The server and the
 * script start once for the whole class, while contact list and dialogs are renewed around each
 * case.
 */
#include "testregistry.h"
#include "testwait.h"

#include "busywidget.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "searchdlg.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "userlistitem.h"
#include "windowregistry.h"
#include "windowsof.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// A user directory. Its domain searches through a data form: a number as nickname finds
// that many users "user<i>@example.org", "slow" is answered only on the command
// "release", "fail" is refused. "legacy@" has the old fields and finds "ann" alone,
// "nojid@" lists users without their addresses, "closed@" has no directory at all.
const char directoryScript[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

SEARCH = "{jabber:iq:search}"
DATA = "{jabber:x:data}"
FORM = """<query xmlns="jabber:iq:search">
  <instructions>Old fields.</instructions><nick/>
  <x xmlns="jabber:x:data" type="form">
    <title>Kivora Directory</title>
    <instructions>Find users by &lt;nickname&gt;.</instructions>
    <field type="hidden" var="FORM_TYPE"><value>jabber:iq:search</value></field>
    <field type="text-single" var="nick" label="Nickname"/>
  </x>
</query>"""
LEGACY = """<query xmlns="jabber:iq:search">
  <instructions>Search by &lt;b&gt;any&lt;/b&gt; field.</instructions><nick/><first/><last/><email/>
</query>"""
held = []

def error(iq, kind, condition):
    reply = iq.reply(clear=True)
    reply["type"] = "error"
    reply.xml.append(ET.fromstring(
        '<error xmlns="jabber:component:accept" type="%s"><%s xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>'
        % (kind, condition)))
    reply.send()

def reported(count, with_jid):
    fields = '<field var="nick" label="Nickname"/><field var="first" label="Given Name"/>'
    if with_jid:
        fields += '<field var="jid" label="Address"/>'
    items = ""
    for i in range(count):
        values = '<field var="nick"><value>nick%05d</value></field><field var="first"><value>First %d</value></field>' % (count - i, i)
        if with_jid:
            values += '<field var="jid"><value>user%d@example.org</value></field>' % (count - i)
        items += "<item>%s</item>" % values
    return ('<query xmlns="jabber:iq:search"><x xmlns="jabber:x:data" type="result">'
            '<reported>%s</reported>%s</x></query>' % (fields, items))

def answer(iq, xml):
    reply = iq.reply(clear=True)
    reply.xml.append(ET.fromstring(xml))
    reply.send()

def search(iq):
    where = iq["to"].user
    query = iq.xml.find(SEARCH + "query")
    if where == "closed":
        error(iq, "cancel", "service-unavailable")
        return
    if iq["type"] == "get":
        answer(iq, LEGACY if where == "legacy" else FORM)
        return
    nick = query.findtext(SEARCH + "nick") or ""
    for field in query.iter(DATA + "field"):
        if field.get("var") == "nick":
            nick = field.findtext(DATA + "value") or ""
    peer.emit("searched", {"to": str(iq["to"]), "nick": nick, "children": [child.tag for child in query],
                           "xml": ET.tostring(query, encoding="unicode")})
    if where == "legacy":
        items = ""
        if nick == "ann":
            items = ('<item jid="ann@example.org"><nick>Ann</nick><first>Ann</first><last>Lee</last>'
                     '<email>ann@example.org</email></item>')
        answer(iq, '<query xmlns="jabber:iq:search">%s</query>' % items)
    elif nick == "slow":
        held.append(iq)
    elif nick == "fail":
        error(iq, "modify", "not-acceptable")
    else:
        answer(iq, reported(int(nick) if nick.isdigit() else 1, where != "nojid"))

@peer.command("release")
def release(args):
    while held:
        answer(held.pop(), '<query xmlns="jabber:iq:search"><x xmlns="jabber:x:data" type="result">'
               '<reported><field var="jid" label="Address"/></reported>'
               '<item><field var="jid"><value>late@example.org</value></field></item></x></query>')
    return {}

xmpp.register_handler(Callback("search", MatchXPath("{jabber:component:accept}iq/" + SEARCH + "query"), search))
)";

// The program's search windows, wired as the controller wires them, for the window
// registry; the other windows a chosen feature opens are only noted.
class SearchWindows : public WindowRegistry::Maker {
public:
    // Holds one line per call, in call order. The object lives as long as the test class, so a
    // case that compares the whole list has to clear it first.
    QStringList opened;

    QWidget *createRegistrationWindow(KivAccount *, const XMPP::Jid &jid) override
    {
        opened << QStringLiteral("register ") + jid.full();
        return nullptr;
    }
    QWidget *createCommandWindow(KivAccount *, const XMPP::Jid &jid) override
    {
        opened << QStringLiteral("commands ") + jid.full();
        return nullptr;
    }
    // The node goes after the address, so running a single command reads "command jid node" and
    // stays distinct from the "commands jid" line noted for the command list.
    void executeCommand(KivAccount *, const XMPP::Jid &jid, const QString &node) override
    {
        opened << QStringLiteral("command %1 %2").arg(jid.full(), node);
    }

    QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        auto *dialog = new SearchDlg(jid, account);
        // Without this connection the add button would still emit its signal, but nothing would
        // reach the roster and the cases that wait for new contacts would time out.
        QObject::connect(dialog, &SearchDlg::add, account, &KivAccount::dj_add);
        // The account is the context object of the lambda, so Qt drops the connection when the
        // account is destroyed and the captured pointer is not used after that.
        QObject::connect(
            dialog, &SearchDlg::aInfo, account, [account](const XMPP::Jid &found) { account->actionInfo(found); });
        return dialog;
    }
};

QStringList headers(const QTreeWidget *tree)
{
    QStringList labels;
    for (int i = 0; i < tree->columnCount(); ++i)
        labels << tree->headerItem()->text(i);
    return labels;
}

// Reads top-level rows in the order the tree currently holds them, which is what lets a case check
// the sorting and not just the content.
QStringList column(const QTreeWidget *tree, int index)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(index);
    return texts;
}

} // namespace

// The search dialog against a slixmpp directory component of the private prosody, with
// its data form and with the old fields, opened through the account.
class SearchDlgServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared after qca, so it is constructed after it and destroyed before it: the crypto
    // library is initialized for the whole life of the fixture.
    KivoraTest::ServerFixture fixture;
    // Both sides get this same value in initTestCase(): the server when the component is
    // registered, and the script when it connects.
    const QString secret = QStringLiteral("kivora-directory-secret");
    // A pointer, because the component can only be built once the server runs, and because it has
    // to go before the fixture does.
    QScopedPointer<KivoraTest::ScriptedComponent> directory;
    SearchWindows windows;

    // The account's dialog for the directory, once its form has arrived.
    SearchDlg *openSearch(KivAccount *account, const XMPP::Jid &jid)
    {
        // The dialog is looked up straight after this call, so it has to exist before the form
        // arrives. The enabled search button is the sign that the form is there. A missing dialog
        // and a form that takes longer than ten seconds both give null, which the callers check.
        account->actionSearch(jid);
        SearchDlg *dialog = KivoraTest::windowOf<SearchDlg>(account, jid);
        if (!dialog || !KivoraTest::waitUntil([dialog] { return dialog->searchButton()->isEnabled(); }, 10000))
            return nullptr;
        return dialog;
    }

    // Searches and waits until the answer is in the table.
    bool search(SearchDlg *dialog)
    {
        // Both conditions are needed: the busy widget tells that the request is over,
        // isShowingResults() that the rows are no longer being filled in. Use this for searches
        // that find something; an empty or refused one brings up a message box, which needs a
        // ModalDriver set up beforehand.
        QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
        return KivoraTest::waitUntil(
            [dialog] { return !dialog->busyWidget()->isActive() && !dialog->isShowingResults(); }, 10000);
    }

    // The form widget names its line edits after the field's var, so "nick" finds the nickname
    // edit. The result is null for a dialog that shows the old fields, since that has no form
    // widget.
    static QLineEdit *dataField(SearchDlg *dialog, const QString &var)
    {
        return dialog->dataFormWidget() ? dialog->dataFormWidget()->findChild<QLineEdit *>(var) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The component and its secret are made known before the server starts; the script
        // connects afterwards, when the server is up.
        fixture.server()->addExternalComponent(QStringLiteral("directory"), secret);
        // An empty string means success. Comparing instead of testing for emptiness puts the error
        // text into the test log.
        QCOMPARE(fixture.start(), QString());
        directory.reset(new KivoraTest::ScriptedComponent(*fixture.server()));
        QVERIFY(directory->start(QStringLiteral("directory"), secret, QString::fromUtf8(directoryScript)));
    }

    // The component was built on a reference to the fixture's server, so it is taken down here
    // while that server still exists.
    void cleanupTestCase() { directory.reset(); }

    void init()
    {
        fixture.newContactList();
        // Set before the case logs in an account, so that a window asked for later comes from this
        // maker.
        fixture.environment()->windows.setMaker(&windows);
    }

    void cleanup()
    {
        // A failed check leaves its case at once, with the dialog still open. QtTest calls
        // cleanup() in that event too, so the dialogs are deleted here, before endCase() ends what
        // they work on.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<SearchDlg *>(widget))
                delete widget;
        }
        fixture.endCase();
    }

    // Follows one search through all its stages: the form, the submitted query, the sorted table,
    // the add button and finally the roster as the server reports it.
    void dataFormResultsAreAddedToTheRoster()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("finder")));
        QVERIFY(account);
        const XMPP::Jid service(directory->jid());
        SearchDlg *dialog = openSearch(account, service);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Search: ") + service.full());
        QVERIFY(dialog->legacyEdits().isEmpty());
        // Remote instructions stay text.
        QCOMPARE(dialog->instructionsLabel()->text(), QStringLiteral("Find users by &lt;nickname&gt;."));
        QVERIFY(!dialog->stopButton()->isEnabled());
        QVERIFY(!dialog->addButton()->isEnabled());
        QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("gb_search"))->width(), 280);
        // A second opening raises the same dialog.
        account->actionSearch(service);
        QCOMPARE(KivoraTest::windowsOf<SearchDlg>(account, service).size(), 1);

        // The digits make the script build three rows, counting down: nick00003 with "First 0" and
        // user3, nick00002 with "First 1" and user2, then nick00001 with "First 2" and user1.
        dataField(dialog, QStringLiteral("nick"))->setText(QStringLiteral("3"));
        QVERIFY(search(dialog));
        const auto searched = directory->waitForEvent(QStringLiteral("searched"));
        QVERIFY(searched);
        // The service offers an old nick field beside the data form. The query must carry the form
        // alone, not a mix of both.
        QCOMPARE(searched->value(QStringLiteral("children")).toVariant().toStringList(),
            QStringList { QStringLiteral("{jabber:x:data}x") });
        QVERIFY2(searched->value(QStringLiteral("xml")).toString().contains(QStringLiteral("type=\"submit\"")),
            qPrintable(searched->value(QStringLiteral("xml")).toString()));
        QTreeWidget *results = dialog->results();
        // Labels and their order come from the reported fields of the answer, not from a fixed set
        // as with the old fields.
        QCOMPARE(headers(results),
            (QStringList { QStringLiteral("Nickname"), QStringLiteral("Given Name"), QStringLiteral("Address") }));
        // Sent last to first, shown sorted by the first column.
        QCOMPARE(column(results, 0),
            (QStringList { QStringLiteral("nick00001"), QStringLiteral("nick00002"), QStringLiteral("nick00003") }));
        // The second column shows that whole rows were moved by the sort: nick00001 was sent last,
        // with "First 2", and now stands first together with it.
        QCOMPARE(column(results, 1),
            (QStringList { QStringLiteral("First 2"), QStringLiteral("First 1"), QStringLiteral("First 0") }));
        QVERIFY(dialog->formContainer()->isEnabled());
        QVERIFY(!dialog->stopButton()->isEnabled());

        results->selectAll();
        QVERIFY(dialog->addButton()->isEnabled());
        QVERIFY(dialog->infoButton()->isEnabled());
        // The picture is for a person to look at; no check depends on it.
        dialog->grab().save(QStringLiteral("searchdlg.png"));
        // The driver has to be ready before the click, because the message box is modal and blocks
        // inside it. For the same reason done() can be checked right after the click, without
        // waiting.
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QVERIFY(boxes.done());
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("Add User: Success") });
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Added 3 users to your roster.") });
        // In the roster once the server pushed them back.
        for (int i = 1; i <= 3; ++i) {
            const XMPP::Jid jid(QStringLiteral("user%1@example.org").arg(i));
            QVERIFY2(KivoraTest::waitUntil([account, jid] { return account->findContact(jid); }, 10000),
                qPrintable(jid.full()));
            // The contact is named after the nickname column. The number is padded to five digits,
            // as the script does: 1 gives "nick00001", which belongs to user1.
            QCOMPARE(account->findContact(jid)->name(), QStringLiteral("nick%1").arg(i, 5, 10, QLatin1Char('0')));
        }
    }

    void legacyFieldsSearchAndTellAnEmptyAnswer()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("legacy")));
        QVERIFY(account);
        // The script looks at the part before the @ sign, so this address reaches the same
        // component but gets the old fields and no data form.
        const XMPP::Jid service(QStringLiteral("legacy@") + directory->jid());
        SearchDlg *dialog = openSearch(account, service);
        QVERIFY(dialog);
        QVERIFY(!dialog->dataFormWidget());
        // The XML parser has already turned the entities into real angle brackets. Finding
        // entities in the label therefore shows that the dialog escaped the text again before
        // setting it.
        QCOMPARE(dialog->instructionsLabel()->text(), QStringLiteral("Search by &lt;b&gt;any&lt;/b&gt; field."));
        const QList<QLineEdit *> edits = dialog->legacyEdits();
        QCOMPARE(edits.size(), 4);
        // These columns are there before a search is made. The last one has no input field: it is
        // filled from the jid attribute of an item.
        QCOMPARE(headers(dialog->results()),
            (QStringList { QStringLiteral("Nickname"), QStringLiteral("First Name"), QStringLiteral("Last Name"),
                QStringLiteral("E-Mail Address"), QStringLiteral("XMPP Address") }));

        {
            // The block ends this driver before another one is set up for the add button further
            // down.
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::Ok);
            // The script knows just "ann" at this address; another name gets a query element
            // without items, which is a valid answer and not an error.
            edits.at(0)->setText(QStringLiteral("nobody"));
            // Return in a field searches.
            QTest::keyClick(edits.at(0), Qt::Key_Return);
            // The box opens when the answer arrives over the network, after the key press has
            // returned, so the event loop must run until the driver has clicked it.
            QTRY_VERIFY_WITH_TIMEOUT(boxes.done(), 10000);
            QCOMPARE(boxes.titles, QStringList { QStringLiteral("Search Results") });
            QCOMPARE(boxes.texts, QStringList { QStringLiteral("Search returned 0 results.") });
        }
        const auto first = directory->waitForEvent(QStringLiteral("searched"));
        QVERIFY(first);
        // Only the nickname was filled in, yet the other three fields are sent as well, as empty
        // elements and in the order of the form.
        QCOMPARE(first->value(QStringLiteral("children")).toVariant().toStringList(),
            (QStringList { QStringLiteral("{jabber:iq:search}nick"), QStringLiteral("{jabber:iq:search}first"),
                QStringLiteral("{jabber:iq:search}last"), QStringLiteral("{jabber:iq:search}email") }));

        edits.at(0)->setText(QStringLiteral("ann"));
        QVERIFY(search(dialog));
        QTreeWidget *results = dialog->results();
        QCOMPARE(results->topLevelItemCount(), 1);
        const QTreeWidgetItem *row = results->topLevelItem(0);
        // The two equal addresses have different sources: the fourth column is the email element,
        // the fifth the jid attribute.
        QCOMPARE((QStringList { row->text(0), row->text(1), row->text(2), row->text(3), row->text(4) }),
            (QStringList { QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                QStringLiteral("ann@example.org"), QStringLiteral("ann@example.org") }));

        results->selectAll();
        // The spy has to exist before the click. It listens beside the connection made in
        // createSearchWindow(), so the account's actionInfo() runs as well.
        QSignalSpy info(dialog, &SearchDlg::aInfo);
        QTest::mouseClick(dialog->infoButton(), Qt::LeftButton);
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.first().first().value<XMPP::Jid>().full(), QStringLiteral("ann@example.org"));

        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QVERIFY(boxes.done());
        // A single user is named in the message, whereas several are counted, as in "Added 3
        // users".
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Added Ann to your roster.") });
        QVERIFY(KivoraTest::waitUntil(
            [account] { return account->findContact(XMPP::Jid(QStringLiteral("ann@example.org"))); }, 10000));
    }

    void resultsWithoutAddressesOfferNothingToAdd()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("nojid")));
        QVERIFY(account);
        SearchDlg *dialog = openSearch(account, XMPP::Jid(QStringLiteral("nojid@") + directory->jid()));
        QVERIFY(dialog);
        // For "nojid" the script leaves out both the reported address column and the address value
        // of the two rows.
        dataField(dialog, QStringLiteral("nick"))->setText(QStringLiteral("2"));
        QVERIFY(search(dialog));
        QCOMPARE(dialog->results()->topLevelItemCount(), 2);
        dialog->results()->selectAll();
        // The rows are selected in the tree, but selectedResults() leaves out those without an
        // address. The buttons depend on that list and not on the tree's selection, so they stay
        // disabled.
        QVERIFY(dialog->selectedResults().isEmpty());
        QVERIFY(!dialog->addButton()->isEnabled());
        QVERIFY(!dialog->infoButton()->isEnabled());
    }

    void stopIgnoresTheLateAnswer()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("stop")));
        QVERIFY(account);
        SearchDlg *dialog = openSearch(account, XMPP::Jid(directory->jid()));
        QVERIFY(dialog);
        QLineEdit *nick = dataField(dialog, QStringLiteral("nick"));
        // The script puts this request aside without answering, which keeps the dialog in its busy
        // state for as long as the checks need.
        nick->setText(QStringLiteral("slow"));
        QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
        // Waiting for the event makes sure the query has reached the script before it is stopped;
        // otherwise the case could pass without a late answer.
        QVERIFY(directory->waitForEvent(QStringLiteral("searched")));
        QVERIFY(dialog->busyWidget()->isActive());
        QVERIFY(dialog->stopButton()->isEnabled());
        QVERIFY(!dialog->searchButton()->isEnabled());
        QVERIFY(!dialog->formContainer()->isEnabled());

        QTest::mouseClick(dialog->stopButton(), Qt::LeftButton);
        // Checked without a wait: stopping takes effect within the click and needs nothing from
        // the server.
        QVERIFY(!dialog->busyWidget()->isActive());
        QVERIFY(dialog->searchButton()->isEnabled());
        QVERIFY(!dialog->stopButton()->isEnabled());
        QVERIFY(dialog->formContainer()->isEnabled());
        QVERIFY(directory->call(QStringLiteral("release")));

        // The late answer reaches the account before this one's, and is dropped.
        nick->setText(QStringLiteral("2"));
        QVERIFY(search(dialog));
        QCOMPARE(column(dialog->results(), 2),
            (QStringList { QStringLiteral("user1@example.org"), QStringLiteral("user2@example.org") }));
    }

    void aChosenFeatureOpensItsWindow()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("features")));
        QVERIFY(account);
        // The recorder is shared by the cases, so earlier entries are removed before the exact
        // comparison.
        windows.opened.clear();
        const XMPP::Jid service(directory->jid());
        account->featureActivated(QStringLiteral("jabber:iq:register"), service, QString());
        // The same feature leads two ways: an empty node opens the command window, a node such as
        // "n" in the next call runs that command directly.
        account->featureActivated(QStringLiteral("http://jabber.org/protocol/commands"), service, QString());
        account->featureActivated(QStringLiteral("http://jabber.org/protocol/commands"), service, QStringLiteral("n"));
        // An unknown feature must be ignored without a trace, so four calls leave three entries.
        account->featureActivated(QStringLiteral("urn:example:unknown"), service, QString());
        QCOMPARE(windows.opened,
            (QStringList { QStringLiteral("register ") + service.full(), QStringLiteral("commands ") + service.full(),
                QStringLiteral("command %1 n").arg(service.full()) }));

        // Search is the one feature here for which the maker builds a real window, so the dialog
        // itself is looked up and its form awaited.
        account->featureActivated(QStringLiteral("jabber:iq:search"), service, QString());
        SearchDlg *dialog = KivoraTest::windowOf<SearchDlg>(account, service);
        QVERIFY(dialog);
        QVERIFY(KivoraTest::waitUntil([dialog] { return dialog->searchButton()->isEnabled(); }, 10000));

        // A contact added from the browser is asked for its presence.
        const XMPP::Jid added(QStringLiteral("browsed@example.org"));
        account->featureActivated(QStringLiteral("kiv:add"), added, QString());
        QVERIFY(KivoraTest::waitUntil([&] { return account->findContact(added); }, 10000));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The item may be missing while this is polled, hence the test of find() first.
                // Subscription "none" together with ask "subscribe" is how a roster shows a
                // request that was sent but not yet granted.
                return account->find(added) && account->find(added)->subscription().type() == XMPP::Subscription::None
                    && account->find(added)->ask() == QLatin1String("subscribe");
            },
            10000));
    }

    // The two failures end differently: a refused search leaves the dialog open for another try, a
    // refused form closes it, as there is nothing to fill in.
    void errorsOfSearchAndForm()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("errors")));
        QVERIFY(account);
        // QPointer becomes null when the dialog is deleted, so the later check of it tells whether
        // the dialog survived the error.
        QPointer<SearchDlg> dialog = openSearch(account, XMPP::Jid(directory->jid()));
        QVERIFY(dialog);
        dataField(dialog, QStringLiteral("nick"))->setText(QStringLiteral("fail"));
        {
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::Ok);
            QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(boxes.done(), 10000);
            QCOMPARE(boxes.titles, QStringList { QStringLiteral("Error") });
            // Just the fixed beginning is compared; the reason after it depends on the error the
            // service returned.
            QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Error retrieving search results.\nReason: ")),
                qPrintable(boxes.texts.first()));
        }
        QVERIFY(dialog);
        QVERIFY(dialog->searchButton()->isEnabled());
        QVERIFY(dialog->formContainer()->isEnabled());

        const XMPP::Jid closed(QStringLiteral("closed@") + directory->jid());
        KivoraTest::ModalDriver boxes;
        // Queued before the dialog is opened, because here the request for the form itself is
        // refused and the box follows without a further click.
        boxes.thenClick(QMessageBox::Ok);
        account->actionSearch(closed);
        QPointer<SearchDlg> failed = KivoraTest::windowOf<SearchDlg>(account, closed);
        QVERIFY(failed);
        // Waits for the dialog's deletion and not for the box, since the box alone would not prove
        // that the dialog goes away after it.
        QTRY_VERIFY_WITH_TIMEOUT(!failed, 10000);
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("Error") });
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Unable to retrieve search form.\nReason: ")),
            qPrintable(boxes.texts.first()));
        // The lookup must come up empty too, so that no entry for the deleted dialog remains.
        QVERIFY(!KivoraTest::windowOf<SearchDlg>(account, closed));
    }
};

KIVORA_TEST(SearchDlgServerTest)

#include "tst_searchdlg_server.moc"
